// The conformance table the parity program writes: per effect entry the
// largest deviations measured against the encoder's filter on each backend
// and the verdict. Routing reads it; an entry that is absent was never
// measured here and keeps the page path.
import table from "./conformance.json";

export type Verdict = "green" | "red";

export interface Deviation {
  /** Largest deviation from the encoder's filter, of 255. */
  ffmpeg255: number;
  /** Largest deviation from the plain-code reference, of 1023; null for an entry without one. */
  js1023: number | null;
}

export interface ConformanceRecord {
  run: string;
  webgpu?: Verdict;
  webgl2?: Verdict;
  native?: Verdict;
  webgpuMax?: Deviation;
  webgl2Max?: Deviation;
  nativeMax?: Deviation;
  [more: string]: unknown;
}

export interface ConformanceRun {
  when: string;
  browser: string;
  inputs: number;
  cases: number;
  effects: number;
}

export interface ConformanceTable {
  about: string;
  run: ConformanceRun | null;
  runs: ConformanceRun[];
  effects: Record<string, ConformanceRecord>;
}

/** The backends of this web view's ladder: an entry must be green on each. */
export const LADDER: readonly ("webgpu" | "webgl2")[] = ["webgl2"];

let current: ConformanceTable = table as ConformanceTable;

export const conformanceTable = (): ConformanceTable => current;

/** Replaces the table read (the parity program's fresh result, tests). */
export function useConformance(t: ConformanceTable): void {
  current = t;
}

export function conformanceOf(type: string): ConformanceRecord | null {
  return Object.prototype.hasOwnProperty.call(current.effects, type) ? current.effects[type]! : null;
}

/** Green on every backend named (the ladder when none are). */
export function greenOn(type: string, backends: readonly string[] = LADDER): boolean {
  const rec = conformanceOf(type);
  return !!rec && backends.length > 0 && backends.every((b) => rec[b] === "green");
}

/** The largest deviation of 255 allowed for green: the float precision of the engine. */
export const GREEN_MAX_255 = 1;

export function verdictOf(max: Deviation | undefined): Verdict {
  return max && Number.isFinite(max.ffmpeg255) && max.ffmpeg255 <= GREEN_MAX_255 ? "green" : "red";
}
