// The PCM block cache: least recently used, 32 MiB, never evicting the
// entry just added.
export const BLOCK_CACHE_BYTES = 32 * 1024 * 1024;

export interface PcmBlock {
  k: number;
  s0: number;
  n: number;
  sr: number;
  ch: Float32Array[];
  bytes: number;
}

export const blockKey = (url: string, k: number): string => `${url}|${k}`;

export class BlockCache {
  private readonly map = new Map<string, PcmBlock>();
  private total = 0;
  evicted = 0;

  constructor(private readonly budget = BLOCK_CACHE_BYTES) {}

  get(key: string): PcmBlock | undefined {
    const b = this.map.get(key);
    if (b) this.map.delete(key), this.map.set(key, b);
    return b;
  }

  has(key: string): boolean {
    return this.map.has(key);
  }

  put(key: string, block: PcmBlock): void {
    const old = this.map.get(key);
    if (old) (this.total -= old.bytes), this.map.delete(key);
    this.map.set(key, block);
    this.total += block.bytes;
    for (const [k, b] of this.map) {
      if (this.total <= this.budget || this.map.size <= 1) break;
      this.map.delete(k);
      this.total -= b.bytes;
      this.evicted++;
    }
  }

  /** Drops every block of a URL (its source was re-opened). */
  dropUrl(url: string): void {
    for (const [k, b] of this.map) if (k.startsWith(`${url}|`)) (this.map.delete(k), (this.total -= b.bytes));
  }

  get bytes(): number {
    return this.total;
  }

  get size(): number {
    return this.map.size;
  }
}
