// Which media clips keep a live video element when more are on screen than the budget allows.

export interface BudgetClip {
  id: string;
  audible: boolean;
  selected: boolean;
  warm: boolean;
  /** Position in paint order, bottom first. */
  paint: number;
  /** What its element's decoded frames weigh against the budget; 1 when absent. */
  weight?: number;
}

export const DEFAULT_MEDIA_MAX = 16;

export const mediaMaxOf = (settings: unknown): number => {
  const v = (settings as { editMediaMax?: unknown } | null)?.editMediaMax;
  return typeof v === "number" && Number.isInteger(v) && v >= 1 ? v : DEFAULT_MEDIA_MAX;
};

export const budgetPriority = (c: BudgetClip): number =>
  (c.audible && !c.warm ? 8_000_000 : 0) + (c.selected ? 4_000_000 : 0) + (c.warm ? 0 : 2_000_000) + c.paint;

/** The budget counts 1080p frames: a player's decoder and frame buffers grow with the picture's area. */
const UNIT_PIXELS = 1920 * 1080;

/** A 1080p frame or smaller weighs 1; a larger one by its area, so a 4K frame weighs 4. */
export function frameWeight(w: number, h: number): number {
  const px = w * h;
  return Number.isFinite(px) && px > UNIT_PIXELS ? px / UNIT_PIXELS : 1;
}

/** An editing proxy is at most 720 lines high; any other file plays at the source's own size. */
export const elementWeight = (source: { w?: number; h?: number } | null | undefined, playsProxy: boolean): number =>
  playsProxy ? 1 : frameWeight(source?.w ?? 0, source?.h ?? 0);

// What each file's element turned out to decode, by its file key: a source's recorded size can be wrong.
const decoded = new Map<string, number>();
const DECODED_KEPT = 256;
const decodedListeners = new Set<() => void>();
let decodedVersion = 0;

/** Notes the frame size an element of a file decoded; the live budget is worked out again when it changes a weight. */
export function noteDecodedSize(file: string, w: number, h: number): void {
  if (!(w > 0 && h > 0)) return;
  const weight = frameWeight(w, h);
  if (decoded.get(file) === weight) return;
  decoded.delete(file);
  decoded.set(file, weight);
  if (decoded.size > DECODED_KEPT) decoded.delete(decoded.keys().next().value!);
  decodedVersion++;
  for (const l of [...decodedListeners]) l();
}

export const decodedWeight = (file: string): number | undefined => decoded.get(file);

/** What one element of a file weighs: as its frames decoded once seen, else as its source records it ("p:" files are proxies). */
export const fileWeight = (file: string, source: { w?: number; h?: number } | null | undefined): number =>
  decodedWeight(file) ?? elementWeight(source, file.startsWith("p:"));

export function onDecodedSize(listener: () => void): () => void {
  decodedListeners.add(listener);
  return () => void decodedListeners.delete(listener);
}

export const decodedSizesVersion = (): number => decodedVersion;

const weightOf = (c: BudgetClip): number => (typeof c.weight === "number" && c.weight > 1 ? c.weight : 1);

// Sums of area ratios such as 9 × 1440p land a rounding step past a whole budget.
const SLACK = 1e-9;

/**
 * The ids that stay live; the rest show a still. The highest priorities are
 * taken until the next one would pass the budget; the first always plays, so
 * a single clip larger than the budget is still shown live.
 */
export function liveClips(clips: readonly BudgetClip[], max: number): Set<string> {
  if (clips.reduce((sum, c) => sum + weightOf(c), 0) <= max + SLACK) return new Set(clips.map((c) => c.id));
  const ranked = [...clips].sort((a, b) => budgetPriority(b) - budgetPriority(a) || a.paint - b.paint);
  const live = new Set<string>();
  let used = 0;
  for (const c of ranked) {
    const w = weightOf(c);
    if (live.size > 0 && used + w > max + SLACK) break;
    live.add(c.id);
    used += w;
  }
  return live;
}

const BUCKETS = [160, 320, 480, 640, 960, 1280, 1920, 2560, 3840] as const;

export const widthBucket = (w: number): number => BUCKETS.find((b) => b >= w) ?? 3840;

/** The key of a frame still in the "frames" cache. */
export function snapshotKey(url: string, time: number, fps: number, width: number): string {
  const f = fps > 0 ? fps : 25;
  return [url, Math.round(time * f), widthBucket(width)].join("|");
}
