// Decoded frames kept as engine textures, bounded by bytes. An entry touched
// in the current epoch (one epoch per drawn frame) is on screen and is never
// evicted; released textures wait on a short free list so the next frame of
// the same size reuses them instead of allocating.
import { handleHash } from "../engine/handleHash";

export type TexFormat = "rgba8" | "rgba16f";

export interface CacheEntry {
  key: string;
  handle: number;
  w: number;
  h: number;
  fmt: TexFormat;
  bytes: number;
  epoch: number;
  url: string;
  p: number;
  exact: boolean;
  ten: boolean;
}

interface FreeTex {
  handle: number;
  w: number;
  h: number;
  fmt: TexFormat;
}

export const FREE_MAX = 16;
export const DEFAULT_BUDGET = 384 * 1024 * 1024;

const bytesOf = (w: number, h: number, fmt: TexFormat) => w * h * (fmt === "rgba16f" ? 8 : 4);

/** The key of a decoded frame: "f" for the fast copy, "x" for the exact conversion. */
export const frameKey = (url: string, p: number, exact: boolean) => `${url}|${p}|1|${exact ? "x" : "f"}`;

export class FrameCache {
  /** Insertion order is recency: the first entry is evicted first. */
  private entries = new Map<string, CacheEntry>();
  private free: FreeTex[] = [];
  private made = 0;
  epoch = 0;
  bytes = 0;
  hits = 0;
  misses = 0;
  evictions = 0;
  allocs = 0;
  reused = 0;

  constructor(public budget = DEFAULT_BUDGET) {}

  get size(): number {
    return this.entries.size;
  }

  tick(): void {
    this.epoch++;
  }

  /** An entry for a new frame, its texture reused from the free list when one fits. */
  reserve(key: string, w: number, h: number, fmt: TexFormat, meta: Pick<CacheEntry, "url" | "p" | "exact" | "ten">): CacheEntry {
    const old = this.entries.get(key);
    if (old && old.w === w && old.h === h && old.fmt === fmt) return this.touch(old);
    if (old) this.evict(old);
    const bytes = bytesOf(w, h, fmt);
    for (const e of this.entries.values()) {
      if (this.bytes + bytes <= this.budget) break;
      if (e.epoch !== this.epoch) this.evict(e);
    }
    const i = this.free.findIndex((f) => f.w === w && f.h === h && f.fmt === fmt);
    let handle: number;
    if (i >= 0) {
      handle = this.free.splice(i, 1)[0]!.handle;
      this.reused++;
    } else {
      handle = handleHash(`wc:${this.made++}`);
      this.allocs++;
    }
    const entry: CacheEntry = { key, handle, w, h, fmt, bytes, epoch: this.epoch, ...meta };
    this.entries.set(key, entry);
    this.bytes += bytes;
    return entry;
  }

  /** A cached frame, touched; counts a hit or a miss. */
  get(key: string): CacheEntry | undefined {
    const e = this.entries.get(key);
    if (!e) {
      this.misses++;
      return undefined;
    }
    this.hits++;
    return this.touch(e);
  }

  /** Whether a frame is cached, without touching it. */
  has(key: string): boolean {
    return this.entries.has(key);
  }

  /** Drops an entry (a failed copy) whatever its epoch. */
  drop(key: string): void {
    const e = this.entries.get(key);
    if (e) this.evict(e, false);
  }

  /** Drops an entry that is not on screen in this epoch. */
  release(key: string): void {
    const e = this.entries.get(key);
    if (e && e.epoch !== this.epoch) this.evict(e, false);
  }

  /** Moves an entry to the eviction end. */
  demote(key: string): void {
    const e = this.entries.get(key);
    if (!e) return;
    this.entries.delete(key);
    this.entries = new Map([[key, e], ...this.entries]);
  }

  /** Evicts down to a byte limit, sparing what is on screen; answers how many went. */
  trim(limit: number): number {
    let n = 0;
    for (const e of [...this.entries.values()]) {
      if (this.bytes <= limit) break;
      if (e.epoch === this.epoch) continue;
      this.evict(e);
      n++;
    }
    return n;
  }

  /** The cached frames of one file, least recently used first. */
  entriesOf(url: string): CacheEntry[] {
    return [...this.entries.values()].filter((e) => e.url === url);
  }

  /** Every texture handle the cache owns (entries and free list). */
  held(): number[] {
    return [...[...this.entries.values()].map((e) => e.handle), ...this.free.map((f) => f.handle)];
  }

  clear(): void {
    this.entries.clear();
    this.free = [];
    this.bytes = 0;
  }

  stats() {
    return {
      entries: this.entries.size,
      bytes: this.bytes,
      budget: this.budget,
      free: this.free.length,
      epoch: this.epoch,
      hits: this.hits,
      misses: this.misses,
      evictions: this.evictions,
      allocs: this.allocs,
      reused: this.reused,
    };
  }

  private touch(e: CacheEntry): CacheEntry {
    e.epoch = this.epoch;
    this.entries.delete(e.key);
    this.entries.set(e.key, e);
    return e;
  }

  private evict(e: CacheEntry, counted = true): void {
    this.entries.delete(e.key);
    this.bytes -= e.bytes;
    if (counted) this.evictions++;
    if (this.free.length < FREE_MAX) this.free.push({ handle: e.handle, w: e.w, h: e.h, fmt: e.fmt });
  }
}
