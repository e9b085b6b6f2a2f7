// Which media clips keep a live video element when more are on screen than the budget allows.

export interface BudgetClip {
  id: string;
  audible: boolean;
  selected: boolean;
  warm: boolean;
  /** Position in paint order, bottom first. */
  paint: number;
}

export const DEFAULT_MEDIA_MAX = 16;

export const mediaMaxOf = (settings: unknown): number => {
  const v = (settings as { editMediaMax?: unknown } | null)?.editMediaMax;
  return typeof v === "number" && Number.isInteger(v) && v >= 1 ? v : DEFAULT_MEDIA_MAX;
};

export const budgetPriority = (c: BudgetClip): number =>
  (c.audible && !c.warm ? 8_000_000 : 0) + (c.selected ? 4_000_000 : 0) + (c.warm ? 0 : 2_000_000) + c.paint;

/** The ids that stay live; the rest show a still. */
export function liveClips(clips: readonly BudgetClip[], max: number): Set<string> {
  if (clips.length <= max) return new Set(clips.map((c) => c.id));
  const ranked = [...clips].sort((a, b) => budgetPriority(b) - budgetPriority(a) || a.paint - b.paint);
  return new Set(ranked.slice(0, max).map((c) => c.id));
}

const BUCKETS = [160, 320, 480, 640, 960, 1280, 1920, 2560, 3840] as const;

export const widthBucket = (w: number): number => BUCKETS.find((b) => b >= w) ?? 3840;

/** The key of a frame still in the "frames" cache. */
export function snapshotKey(url: string, time: number, fps: number, width: number): string {
  const f = fps > 0 ? fps : 25;
  return [url, Math.round(time * f), widthBucket(width)].join("|");
}
