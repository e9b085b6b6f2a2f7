// Frames of a video taken in the page: a hidden muted video element loads
// the source within a time limit, seeks, and its frame is drawn on a canvas
// (a small sample to tell a black frame, or a JPEG picture of it).
import { emptyWhenSettled } from "../core/media/mediaTeardown";

const SEEK_WAIT_MS = 3000;

type Wait = "ok" | "error" | "timeout";

function waitFor(video: HTMLVideoElement, ok: string, ms: number): Promise<Wait> {
  return new Promise((resolve) => {
    const done = (v: Wait) => {
      clearTimeout(timer);
      video.removeEventListener(ok, yes);
      video.removeEventListener("error", no);
      resolve(v);
    };
    const yes = () => done("ok");
    const no = () => done("error");
    const timer = setTimeout(() => done("timeout"), ms);
    video.addEventListener(ok, yes);
    video.addEventListener("error", no);
  });
}

/**
 * Runs `use` on the loaded video; null when it did not load within the limit
 * or `use` failed. The source is an address, or what attaches one (and
 * answers what releases it). `refused` hears when the element refused it.
 */
export async function withVideo<T>(
  src: string | ((video: HTMLVideoElement) => Promise<() => void>),
  limitMs: number,
  use: (video: HTMLVideoElement) => Promise<T>,
  refused?: () => void,
): Promise<T | null> {
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "auto";
  video.playsInline = true;
  video.crossOrigin = "anonymous";
  video.style.cssText = "position:fixed;left:-10000px;width:64px;height:36px;opacity:0;pointer-events:none";
  document.body.appendChild(video);
  const deadline = Date.now() + limitMs;
  let release: (() => void) | null = null;
  try {
    const loaded = waitFor(video, "loadeddata", limitMs);
    if (typeof src === "string") video.src = src;
    else release = await src(video);
    const outcome = await loaded;
    if (outcome === "error") refused?.();
    if (outcome !== "ok") return null;
    const left = Math.max(0, deadline - Date.now());
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), left)));
    try {
      return await Promise.race([use(video), late]);
    } finally {
      clearTimeout(timer);
    }
  } catch {
    return null;
  } finally {
    emptyWhenSettled(video, release, () => video.remove());
  }
}

export async function seekTo(video: HTMLVideoElement, time: number): Promise<void> {
  if (!Number.isFinite(time) || Math.abs(video.currentTime - time) < 0.001) return;
  const seeked = waitFor(video, "seeked", SEEK_WAIT_MS);
  video.currentTime = time;
  await seeked;
}

/** A 32x18 sample of the frame has no pixel brighter than near black. */
export function frameIsBlack(video: HTMLVideoElement): boolean {
  const canvas = document.createElement("canvas");
  canvas.width = 32;
  canvas.height = 18;
  const ctx = canvas.getContext("2d");
  if (!ctx) return true;
  ctx.drawImage(video, 0, 0, 32, 18);
  const px = ctx.getImageData(0, 0, 32, 18).data;
  for (let i = 0; i < px.length; i += 4) if (px[i]! > 8 || px[i + 1]! > 8 || px[i + 2]! > 8) return false;
  return true;
}

/** The current frame as a JPEG at most `maxSide` pixels on its longer side. */
export function frameJpeg(video: HTMLVideoElement, maxSide: number, quality: number): Promise<Blob | null> {
  const w = video.videoWidth;
  const h = video.videoHeight;
  if (!w || !h) return Promise.resolve(null);
  const scale = Math.min(1, maxSide / Math.max(w, h));
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(w * scale));
  canvas.height = Math.max(1, Math.round(h * scale));
  const ctx = canvas.getContext("2d");
  if (!ctx) return Promise.resolve(null);
  ctx.drawImage(video, 0, 0, canvas.width, canvas.height);
  return new Promise((resolve) => canvas.toBlob((b) => resolve(b), "image/jpeg", quality));
}

/** The time a still is taken at: one second in, or a third of a shorter video. */
export const stillTime = (duration: number): number => (Number.isFinite(duration) && duration > 0 ? Math.min(1, duration / 3) : 0);

/** A JPEG still of the video at `stillTime`; null when none came within the limit. */
export function videoStill(src: string, maxSide: number, quality: number, limitMs: number): Promise<Blob | null> {
  return withVideo(src, limitMs, async (video) => {
    await seekTo(video, stillTime(video.duration));
    return frameJpeg(video, maxSide, quality);
  });
}
