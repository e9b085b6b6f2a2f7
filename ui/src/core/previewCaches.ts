// The preview caches of the editor and the canvas, and their drawing
// contexts, as the storage page reads and empties them. Each owner
// registers itself while it lives; with none registered nothing is held.
export interface PreviewCacheStats {
  bytes: number;
  entries: number;
  /** The cache's limit in bytes, or null when it has none. */
  limit: number | null;
  /** A named cache also tells how it is used, for the settings' list. */
  name?: string;
  hits?: number;
  misses?: number;
  evicted?: number;
}

export interface PreviewCache {
  stats(): PreviewCacheStats;
  clear(): void;
  /** A limit in MB from the settings, null for the automatic one. */
  setLimitMb(mb: number | null): void;
}

export interface DrawingContextStats {
  bytes: number;
  textures: number;
  programs: number;
}

const caches = new Set<PreviewCache>();
const contexts = new Set<() => DrawingContextStats>();

export function registerPreviewCache(cache: PreviewCache): () => void {
  caches.add(cache);
  return () => void caches.delete(cache);
}

export function registerDrawingContext(stats: () => DrawingContextStats): () => void {
  contexts.add(stats);
  return () => void contexts.delete(stats);
}

/** All caches together; the limit is null when any of them has none. */
export function previewTotals(): PreviewCacheStats & { count: number } {
  let bytes = 0;
  let entries = 0;
  let limit: number | null = 0;
  for (const c of caches) {
    const s = c.stats();
    bytes += s.bytes;
    entries += s.entries;
    limit = limit === null || s.limit === null ? null : limit + s.limit;
  }
  return { bytes, entries, limit: caches.size === 0 ? null : limit, count: caches.size };
}

/** Each named cache's own figures, in the order they registered. */
export const previewCacheList = (): (PreviewCacheStats & { name: string })[] =>
  [...caches].map((c) => c.stats()).filter((s): s is PreviewCacheStats & { name: string } => typeof s.name === "string");

/** The live contexts together, or null when none is made. */
export function drawingTotals(): DrawingContextStats | null {
  if (contexts.size === 0) return null;
  const sum = { bytes: 0, textures: 0, programs: 0 };
  for (const stats of contexts) {
    const s = stats();
    sum.bytes += s.bytes;
    sum.textures += s.textures;
    sum.programs += s.programs;
  }
  return sum;
}

export const clearPreviewCaches = (): void => caches.forEach((c) => c.clear());

export const applyPreviewLimit = (mb: number | null): void => caches.forEach((c) => c.setLimitMb(mb));
