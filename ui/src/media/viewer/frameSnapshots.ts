// Stills of video elements at a frame, for clips over the live budget: made
// from a live element after it settles, held in the "frames" preview cache.
import { framesCache } from "../previewCache";
import { snapshotKey, widthBucket } from "./liveBudget";

const making = new Set<string>();

/** The file a clip's element plays, the same for the element and for the still shown in its place. */
export const fileKeyOf = (clip: { reverse?: boolean; revProxy?: { path?: string } | null }, source: { mediaId?: string | null; proxy?: string | null; kind?: string }, proxies: boolean): string =>
  clip.reverse && clip.revProxy?.path ? `r:${clip.revProxy.path}` : source.proxy && (proxies || source.kind === "seq") ? `p:${source.proxy}` : `m:${source.mediaId ?? ""}`;

/** The cached still of a file at a source time for a width, if there is one. */
export const snapshotOf = (file: string, time: number, fps: number, width: number): string | undefined =>
  framesCache.peek(snapshotKey(file, time, fps, width)) as string | undefined;

/** Stores a still of the element's current frame; a key already held or being made is not made again. */
export function storeSnapshot(v: HTMLVideoElement, file: string, fps: number, width: number): void {
  if (v.readyState < 2 || !v.videoWidth) return;
  const key = snapshotKey(file, v.currentTime, fps, width);
  if (framesCache.has(key) || making.has(key)) return;
  const w = Math.min(widthBucket(width), v.videoWidth);
  const h = Math.max(1, Math.round((v.videoHeight * w) / v.videoWidth));
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  making.add(key);
  try {
    ctx.drawImage(v, 0, 0, w, h);
  } catch {
    making.delete(key);
    return;
  }
  canvas.toBlob(
    (blob) => {
      making.delete(key);
      if (!blob) return;
      const url = URL.createObjectURL(blob);
      framesCache.take(key, () => ({ value: url, bytes: blob.size, free: () => URL.revokeObjectURL(url) }));
    },
    "image/jpeg",
    0.92,
  );
}
