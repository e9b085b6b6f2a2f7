// The memory-bounded picture caches "sys" and "frames": least recently
// used entries go first, and entries belong to the task active when they
// were made, so a task going to sleep takes its pictures with it.
export interface CacheEntry<V = unknown> {
  value: V;
  bytes: number;
  free?: (() => void) | undefined;
  owner: string | null;
}

export interface CacheStats {
  name: string;
  entries: number;
  bytes: number;
  limitBytes: number;
  hits: number;
  misses: number;
  evicted: number;
}

export type Made<V> = { value: V; bytes: number; free?: () => void } | null | undefined;

let currentOwner: string | null = null;

const release = (e: CacheEntry) => {
  try {
    e.free?.();
  } catch {
    // A disposer that fails still lets the entry go.
  }
};

export class PreviewCache<V = unknown> {
  private map = new Map<string, CacheEntry<V>>();
  private total = 0;
  hits = 0;
  misses = 0;
  evicted = 0;
  limitBytes = 0;
  constructor(readonly name: string) {}

  take(key: string, maker: () => Made<V>): V | undefined {
    const hit = this.map.get(key);
    if (hit) {
      this.hits++;
      this.map.delete(key);
      this.map.set(key, hit);
      return hit.value;
    }
    this.misses++;
    const made = maker();
    if (!made) return undefined;
    const entry: CacheEntry<V> = { value: made.value, bytes: Math.max(0, made.bytes), free: made.free, owner: currentOwner };
    this.map.set(key, entry);
    this.total += entry.bytes;
    this.trim();
    return made.value;
  }
  peek = (key: string): V | undefined => this.map.get(key)?.value;
  has = (key: string): boolean => this.map.has(key);
  reweigh(key: string, bytes: number): void {
    const e = this.map.get(key);
    if (!e) return;
    this.total += Math.max(0, bytes) - e.bytes;
    e.bytes = Math.max(0, bytes);
    this.trim();
  }
  bytesDelta(key: string, delta: number): void {
    const e = this.map.get(key);
    if (e) this.reweigh(key, e.bytes + delta);
  }
  /** While over the limit and more than one entry is left, the least recently used goes. */
  trim(): void {
    if (this.limitBytes <= 0) return;
    while (this.total > this.limitBytes && this.map.size > 1) {
      const [key, e] = this.map.entries().next().value!;
      this.remove(key, e);
      this.evicted++;
    }
  }
  private remove(key: string, e: CacheEntry<V>): void {
    this.map.delete(key);
    this.total -= e.bytes;
    release(e);
  }
  dropIf(test: (key: string, entry: CacheEntry<V>) => boolean): number {
    let n = 0;
    for (const [key, e] of [...this.map]) if (test(key, e)) (this.remove(key, e), n++);
    return n;
  }
  dropOwner = (owner: string): number => this.dropIf((_, e) => e.owner === owner);
  clear = (): number => this.dropIf(() => true);
  ownerStats(owner: string): { entries: number; bytes: number } {
    let entries = 0;
    let bytes = 0;
    for (const e of this.map.values()) if (e.owner === owner) (entries++, (bytes += e.bytes));
    return { entries, bytes };
  }
  stats(): CacheStats {
    return { name: this.name, entries: this.map.size, bytes: this.total, limitBytes: this.limitBytes, hits: this.hits, misses: this.misses, evicted: this.evicted };
  }
}

export const sysCache = new PreviewCache("sys");
export const framesCache = new PreviewCache("frames");
const caches: PreviewCache[] = [sysCache, framesCache];

const MIB = 1048576;

/** Default limits in MiB from the device memory in GiB (4 when the web view does not say). */
export function defaultLimits(memoryGb: number | undefined): { sys: number; frames: number } {
  const gb = typeof memoryGb === "number" && memoryGb > 0 ? memoryGb : 4;
  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
  return { sys: clamp(Math.round((gb * 1024) / 8), 128, 2048), frames: clamp(Math.round((gb * 1024) / 32), 64, 512) };
}

function override(value: unknown, def: number): number {
  if (value === null || value === undefined || value === "") return def;
  const n = typeof value === "number" ? value : Number(value);
  if (!Number.isFinite(n)) return def;
  return Math.max(0, n);
}

/** Limits from the settings `previewSysMb` and `previewFramesMb` over the defaults; all caches trimmed at once. */
export function setCacheLimits(settings: { previewSysMb?: unknown; previewFramesMb?: unknown } | null | undefined, memoryGb?: number): void {
  const nav = typeof navigator !== "undefined" ? (navigator as { deviceMemory?: number }).deviceMemory : undefined;
  const def = defaultLimits(memoryGb ?? nav);
  sysCache.limitBytes = override(settings?.previewSysMb, def.sys) * MIB;
  framesCache.limitBytes = override(settings?.previewFramesMb, def.frames) * MIB;
  for (const c of caches) c.trim();
}

export function setCacheOwner(owner: string | null): void {
  currentOwner = owner;
}
export const cacheOwner = (): string | null => currentOwner;

export const dropOwnerEverywhere = (owner: string): number => caches.reduce((n, c) => n + c.dropOwner(owner), 0);
export const cacheStats = (): CacheStats[] => caches.map((c) => c.stats());
export const clearCaches = (): number => caches.reduce((n, c) => n + c.clear(), 0);

/** How many w × h pictures still fit; infinite without a limit. */
export function capacity(cache: PreviewCache, w: number, h: number): number {
  if (cache.limitBytes <= 0) return Infinity;
  return Math.max(0, Math.floor((cache.limitBytes - cache.stats().bytes) / Math.max(1, pictureBytes(w, h))));
}

/** A picture counts w × h × 4 bytes, plus its data-URL text when one is kept. */
export const pictureBytes = (w: number, h: number, dataUrl?: string): number => Math.max(0, w * h * 4) + (dataUrl?.length ?? 0);
