// Quality presets and the transcode plan of a video sent for review: the
// output size fitted into the preset's box, the target and floor rates, and
// the rate that keeps the file within the account's byte limit.
import { reviewSpecOpts, type SpecOptions } from "../../montage/export/spec";

export type PresetId = "standard" | "high";

export interface Preset {
  id: PresetId;
  /** Long × short side of the box. */
  box: readonly [number, number];
  kbps: number;
  akbps: number;
}

export const PRESETS: Readonly<Record<PresetId, Preset>> = {
  standard: { id: "standard", box: [1920, 1080], kbps: 5000, akbps: 128 },
  high: { id: "high", box: [3840, 2160], kbps: 10000, akbps: 256 },
};

const FULL_HD = 1920 * 1080;
const FLOOR_KBPS = 1500;
const MIN_DUR = 0.04;
const LIMIT_SHARE = 0.95;

/** The account's limits from the profile, each only when a positive number. */
export interface Limits {
  video_bytes: number | null;
  video_bytes_high: number | null;
  image_bytes: number | null;
  images_max: number | null;
}

const positive = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : null);

export function limitsOf(me: unknown): Limits {
  const raw = typeof me === "object" && me !== null ? (me as Record<string, unknown>).limits : null;
  const l = typeof raw === "object" && raw !== null ? (raw as Record<string, unknown>) : {};
  return {
    video_bytes: positive(l.video_bytes),
    video_bytes_high: positive(l.video_bytes_high),
    image_bytes: positive(l.image_bytes),
    images_max: positive(l.images_max),
  };
}

/** The byte limit of a preset; "high" without its own limit is unavailable (undefined). */
export function presetLimit(limits: Limits, preset: PresetId): number | null | undefined {
  if (preset === "high") return limits.video_bytes_high ?? undefined;
  return limits.video_bytes;
}

const even = (v: number): number => Math.max(2, Math.round(v / 2) * 2);

/** w × h fitted into the box by orientation, never enlarged, each side even and at least 2. */
export function fitSize(w: number, h: number, box: readonly [number, number]): { w: number; h: number } {
  if (!(w > 0) || !(h > 0)) return { w: box[0], h: box[1] };
  const [long, short] = w >= h ? [w, h] : [h, w];
  const scale = Math.min(1, box[0] / long, box[1] / short);
  return { w: even(w * scale), h: even(h * scale) };
}

export interface Plan {
  preset: PresetId;
  w: number;
  h: number;
  dur: number;
  kbps: number;
  akbps: number;
  peakKbps: number;
  bytes: number;
  limitBytes: number | null;
}

export interface PlanRefusal {
  preset: PresetId;
  fitKbps: number;
  floorKbps: number;
  dur: number;
  limitBytes: number;
}

export type PlanResult = { ok: true; plan: Plan } | { ok: false; refused: PlanRefusal };

export function transcodePlan(presetId: PresetId, src: { w: number; h: number; dur: number }, limitBytes: number | null): PlanResult {
  const preset = PRESETS[presetId];
  const size = fitSize(src.w, src.h, preset.box);
  const area = (size.w * size.h) / FULL_HD;
  const target = Math.round(preset.kbps * Math.max(0.25, area));
  const floorKbps = Math.round(FLOOR_KBPS * area);
  const dur = Math.max(MIN_DUR, Number.isFinite(src.dur) ? src.dur : 0);
  let kbps = target;
  if (limitBytes !== null && limitBytes > 0) {
    const fit = Math.floor((limitBytes * LIMIT_SHARE * 8) / 1000 / dur - preset.akbps);
    if (fit < floorKbps) return { ok: false, refused: { preset: presetId, fitKbps: Math.max(0, fit), floorKbps, dur, limitBytes } };
    kbps = Math.min(target, fit);
  }
  return {
    ok: true,
    plan: {
      preset: presetId,
      w: size.w,
      h: size.h,
      dur,
      kbps,
      akbps: preset.akbps,
      peakKbps: Math.round(kbps * 1.5),
      bytes: Math.round(((kbps + preset.akbps) * 1000 * dur) / 8),
      limitBytes: limitBytes ?? null,
    },
  };
}

/** The encoder settings of a planned render: H.264 high profile, 8-bit, VBR, in the background. */
export function encoderSettings(plan: Plan): SpecOptions {
  return { ...reviewSpecOpts(plan.kbps, plan.peakKbps), outW: plan.w, outH: plan.h, audioKbps: plan.akbps };
}

const MB = 1024 * 1024;

/** Megabytes for the dialog: one decimal with a comma, whole from 100 MB up. */
export function mbText(bytes: number): string {
  const mb = Math.max(0, bytes) / MB;
  return mb >= 100 ? String(Math.round(mb)) : (Math.round(mb * 10) / 10).toFixed(1).replace(".", ",");
}

/** Megabits per second with one decimal and a comma. */
export const mbitText = (kbps: number): string => (Math.round(kbps / 100) / 10).toFixed(1).replace(".", ",");
