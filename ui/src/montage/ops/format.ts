// The composition format question: the first video clip of a known picture
// size that differs from the composition.
import type { WorkingTimeline } from "../types";

export interface ClipFormat {
  w: number;
  h: number;
  fps: number;
}

function firstSized(tl: WorkingTimeline): ClipFormat | null {
  const video = new Set(tl.tracks.filter((t) => t.kind === "video").map((t) => t.id));
  for (const c of tl.clips) {
    if (!video.has(c.trackId!)) continue;
    const s = tl.sources.find((x) => x.id === c.sourceId);
    if (s && s.hasVideo && s.w > 0 && s.h > 0) return { w: s.w, h: s.h, fps: s.fps };
  }
  return null;
}

/** The clip's format when this edit brought the first sized video clip and it differs; else null. */
export function formatMismatch(before: WorkingTimeline, after: WorkingTimeline): ClipFormat | null {
  if (firstSized(before)) return null;
  const f = firstSized(after);
  if (!f) return null;
  const rate = Math.round(f.fps * 1000) / 1000;
  const differs = f.w !== after.w || f.h !== after.h || (rate > 0 && Math.abs(rate - after.fps) >= 0.01);
  return differs ? f : null;
}
