// Re-interpreting a video source: the rate, alpha and loops it is read at.
// The file's own values reset the source instead of running the encoder.
import type { InterpretAlpha } from "../../core/native/media";
import type { MediaSource } from "../../montage";

export interface InterpretChoice {
  /** null: the file's own rate. */
  fps: number | null;
  alpha: InterpretAlpha;
  loops: number;
}

/** The uninterpreted file's values: the `from` record when interpreted, else the source itself. */
export function originalOf(src: MediaSource): { mediaId: string | null; duration: number; fps: number; w: number; h: number; hasAudio: boolean; alpha: boolean } {
  const f = src.interp?.from as Record<string, unknown> | undefined;
  const n = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
  return f
    ? { mediaId: String(f.mediaId), duration: n(f.duration, src.duration), fps: n(f.fps, src.fps), w: n(f.w, src.w), h: n(f.h, src.h), hasAudio: f.hasAudio === true, alpha: f.alpha === true }
    : { mediaId: src.mediaId, duration: src.duration, fps: src.fps, w: src.w, h: src.h, hasAudio: src.hasAudio, alpha: false };
}

/** The choice changes nothing: no rate or the same rate, straight alpha, one loop. */
export function isOwnValues(src: MediaSource, c: InterpretChoice): boolean {
  const own = originalOf(src).fps;
  return (c.fps === null || Math.abs(c.fps - own) < 0.000001) && c.alpha === "straight" && Math.round(c.loops) === 1;
}

/** Duration after interpretation: duration × (own fps / new fps) × loops. */
export function interpretedDuration(src: MediaSource, c: InterpretChoice): number {
  const o = originalOf(src);
  const ratio = c.fps && o.fps > 0 ? o.fps / c.fps : 1;
  return o.duration * ratio * Math.max(1, Math.round(c.loops));
}

/** The source back on its file: media id, duration, rate, size and sound from `interp.from`; peaks and audio copy again. */
export function resetInterpretation(src: MediaSource): MediaSource {
  if (!src.interp) return src;
  const o = originalOf(src);
  const { interp: _drop, ...rest } = src;
  return { ...rest, mediaId: o.mediaId, duration: o.duration, fps: o.fps, w: o.w, h: o.h, hasAudio: o.hasAudio, proxy: null, peaks: null, aproxy: null, ...(o.hasAudio ? { peaksLater: true } : {}) };
}

/** The source on its interpreted copy. */
export function interpretedSource(src: MediaSource, c: InterpretChoice, copy: { mediaId: string; duration: number; fps: number; w: number; h: number; hasAudio: boolean; hasVideo: boolean; alpha: boolean }): MediaSource {
  const o = originalOf(src);
  return {
    ...src,
    mediaId: copy.mediaId,
    duration: copy.duration,
    fps: copy.fps,
    w: copy.w,
    h: copy.h,
    hasAudio: copy.hasAudio,
    hasVideo: copy.hasVideo,
    proxy: null,
    peaks: null,
    aproxy: null,
    ...(copy.hasAudio ? { peaksLater: true } : {}),
    interp: { fps: c.fps ?? 0, alpha: c.alpha, loops: Math.round(c.loops), from: { ...o, mediaId: o.mediaId } },
  };
}
