// Thumbnail tiles of clip strips: fetched through the encoder tool from the
// proxy or the media file, 8 times a call, cached per source by time in
// milliseconds; a failed tile is tried again after 15 s, at most twice.
import { assetUrl } from "../../core/media/assetUrl";
import { mediaPathOf } from "../../core/media/mediaApi";
import { mediaApi } from "../../core/native";
import type { MediaSource } from "../../montage";

export const BATCH = 8;
export const RETRY_MS = 15000;
export const RETRIES = 2;

export interface Tile {
  url: string | null;
  failures: number;
  failedAt: number;
  loading: boolean;
}

const cache = new Map<string, Map<number, Tile>>();
const listeners = new Set<() => void>();
let queued = false;

export const stripHeight = (): number => ((typeof window !== "undefined" ? window.devicePixelRatio : 1) > 1.5 ? 120 : 60);

export function onThumbs(fn: () => void): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}

/** Redraws the clips once a picture came or failed. */
export const tell = () => listeners.forEach((fn) => fn());

let retryTimer: ReturnType<typeof setTimeout> | null = null;

/**
 * A tile is asked for again only when its strip draws; after a failure the
 * strips are redrawn once the retry is due, or a strip whose first asking
 * failed (the library not read yet after a start) stays blank until the
 * user scrolls or scrubs.
 */
export function redrawWhenRetryDue(): void {
  if (retryTimer !== null) return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    tell();
  }, RETRY_MS);
}

async function pathOf(src: MediaSource): Promise<string | null> {
  if (src.proxy) return src.proxy;
  return src.mediaId ? mediaPathOf(src.mediaId) : null;
}

const wanted = new Map<string, { src: MediaSource; times: Set<number> }>();

/** Whether a tile (or a poster) should be asked for now. */
export function due(tile: Tile | undefined, now: number): boolean {
  if (!tile) return true;
  if (tile.loading || tile.url) return false;
  return tile.failures <= RETRIES && now - tile.failedAt >= RETRY_MS;
}

async function fetchBatch(src: MediaSource, ms: number[]): Promise<void> {
  const own = cache.get(src.id)!;
  for (const t of ms) own.set(t, { ...(own.get(t) ?? { url: null, failures: 0, failedAt: 0 }), loading: true });
  let paths: string[] = [];
  try {
    const path = await pathOf(src);
    if (path) paths = await mediaApi.stripFrames(path, ms.map((t) => t / 1000), stripHeight());
  } catch {
    paths = [];
  }
  const now = Date.now();
  ms.forEach((t, i) => {
    const old = own.get(t)!;
    const got = paths[i];
    own.set(t, got ? { url: assetUrl(got), failures: 0, failedAt: 0, loading: false } : { url: null, failures: old.failures + 1, failedAt: now, loading: false });
  });
  tell();
  if (ms.some((t) => own.get(t)!.url === null && own.get(t)!.failures <= RETRIES)) redrawWhenRetryDue();
}

function flush(): void {
  queued = false;
  const now = Date.now();
  for (const { src, times } of wanted.values()) {
    let own = cache.get(src.id);
    if (!own) cache.set(src.id, (own = new Map()));
    const list = [...times].filter((t) => due(own!.get(t), now));
    for (let i = 0; i < list.length; i += BATCH) void fetchBatch(src, list.slice(i, i + BATCH));
  }
  wanted.clear();
}

/** The tile's picture when known; asks for it otherwise. */
export function thumbAt(src: MediaSource, seconds: number): string | null {
  const ms = Math.round(seconds * 1000);
  const tile = cache.get(src.id)?.get(ms);
  if (tile?.url) return tile.url;
  if (!due(tile, Date.now())) return null;
  let entry = wanted.get(src.id);
  if (!entry) wanted.set(src.id, (entry = { src, times: new Set() }));
  entry.times.add(ms);
  if (!queued) {
    queued = true;
    setTimeout(flush, 0);
  }
  return null;
}

export function resetThumbsForTests(): void {
  cache.clear();
  wanted.clear();
  if (retryTimer !== null) clearTimeout(retryTimer);
  retryTimer = null;
}
