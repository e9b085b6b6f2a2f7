// Sound against picture: the plan text, the sync rows written as CSV and
// their summary. The runner that drives playback is not wired yet; these
// pieces are what its report and files are made of.
import { round } from "../io";
import { kindList } from "../select";

export const DEFAULT_SYNC_SEC = 605;
export const FRAME_S = 1 / 25;

export interface Gpu08Plan {
  variant: "a" | "b";
  file: string;
  sec: number;
  selected: (part: string) => boolean;
  tags: string[];
}

export function gpu08Plan(plan: string): Gpu08Plan {
  const variant = plan.startsWith("gpu08b") ? "b" : "a";
  const sec = /sec=(\d+)/.exec(plan);
  // "sec=" is a setting, not a kind.
  const kinds = plan.replace(/\s*sec=\d+/g, "");
  return { variant, file: `gpu08${variant}-report.json`, sec: sec ? Number(sec[1]) : DEFAULT_SYNC_SEC, selected: kindList(kinds), tags: variant === "a" ? ["before", "after"] : ["after-wc"] };
}

/** The parts a tag runs, in order; the ordinary route also checks outputs, waveforms, clicks and parity. */
export const tagParts = (variant: "a" | "b", tag: string): string[] =>
  ["sync", "resume", "sausage", ...(variant === "a" ? ["sink", "wave", "clicks", "parity"] : [])].map((k) => `${k}:${tag}`);

export type SyncRow =
  | { wc: false; wall: number; ph: number; frameT: number; audioAtShow: number | null; elementT: number; audioNow: number | null; aheadMs: number }
  | { wc: true; wall: number; ph: number; frameT: number; audioAtShow: number | null };

const fixed = (v: number | null, places: number): string => (v === null || !Number.isFinite(v) ? "" : v.toFixed(places));

export function syncCsvLine(r: SyncRow): string {
  const head = [fixed(r.wall, 3), fixed(r.ph, 4), fixed(r.frameT, 4), fixed(r.audioAtShow, 4)];
  if (r.wc) return [...head, "1"].join(",");
  return [...head, "0", fixed(r.elementT, 4), fixed(r.audioNow, 4), fixed(r.aheadMs, 1)].join(",");
}

export const syncCsv = (rows: readonly SyncRow[]): string => rows.map(syncCsvLine).join("\n");

const median = (list: readonly number[]): number => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
};

/** The audio time against the middle of the frame, in ms. */
export const syncError = (r: SyncRow): number => (r.frameT + 0.5 * FRAME_S - r.audioAtShow!) * 1000;

export function syncSummary(rows: readonly SyncRow[]) {
  const known = rows.filter((r) => r.audioAtShow !== null && Number.isFinite(r.audioAtShow));
  if (known.length === 0) return { n: 0 };
  const errs = known.map((r) => ({ wall: r.wall, e: syncError(r) }));
  const lastWall = Math.max(...errs.map((x) => x.wall));
  const inWindow = (a: number, b: number) => errs.filter((x) => x.wall >= a && x.wall <= b).map((x) => x.e);
  const first = inWindow(2, 12);
  const last = inWindow(lastWall - 10, lastWall);
  const firstMs = first.length ? median(first) : median(errs.map((x) => x.e));
  const lastMs = median(last);
  const abs = errs.map((x) => Math.abs(x.e)).sort((a, b) => a - b);
  const minutes = Math.floor(lastWall / 60) + 1;
  const perMinuteMs = Array.from({ length: minutes }, (_, m) => inWindow(m * 60, m * 60 + 60 - 1e-9))
    .map((list) => (list.length ? round(median(list), 2) : null));
  return {
    n: errs.length,
    firstMs: round(firstMs, 2),
    lastMs: round(lastMs, 2),
    driftMs: round(lastMs - firstMs, 2),
    driftFrames: round((lastMs - firstMs) / 40, 3),
    medianMs: round(median(errs.map((x) => x.e)), 2),
    p95AbsMs: round(abs[Math.min(abs.length - 1, Math.floor(0.95 * abs.length))]!, 2),
    maxAbsMs: round(abs[abs.length - 1]!, 2),
    offFramePct: round((100 * abs.filter((a) => a > 20).length) / abs.length, 2),
    perMinuteMs,
  };
}
