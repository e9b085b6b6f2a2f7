// The one wake in progress, for the frame's wake bar: its stage and how far
// it is, each stage owning a share of the bar.
import { observable, type Observable } from "../store/observable";

export type WakeStage = "sleep" | "read" | "parse" | "apply" | "draw";

export interface WakeProgress {
  id: string;
  name: string;
  stage: WakeStage;
  part: number;
  ratio: number;
  /** The unit being put to sleep to make room. */
  victim: string | null;
}

export const WAKE_STAGES: Readonly<Record<WakeStage, readonly [number, number]>> = {
  sleep: [0, 0.05],
  read: [0.05, 0.7],
  parse: [0.7, 0.85],
  apply: [0.85, 0.95],
  draw: [0.95, 1],
};

export const wakeProgress: Observable<{ current: WakeProgress | null }> = observable<{ current: WakeProgress | null }>({ current: null });

export function stageRatio(stage: string, part: number | null | undefined): number {
  const range = WAKE_STAGES[stage as WakeStage];
  if (!range) return 0;
  const p = typeof part === "number" && Number.isFinite(part) ? Math.min(1, Math.max(0, part)) : 0;
  return range[0] + (range[1] - range[0]) * p;
}

export function startWakeProgress(id: string, name: string): void {
  wakeProgress.setState({ current: { id, name, stage: "sleep", part: 0, ratio: 0, victim: null } });
}

export function setWakeStage(stage: WakeStage, part?: number | null, extra: Partial<WakeProgress> = {}): void {
  const current = wakeProgress.getState().current;
  if (!current) return;
  const p = typeof part === "number" ? part : 0;
  wakeProgress.setState({ current: { ...current, ...extra, stage, part: p, ratio: stageRatio(stage, p) } });
}

export function endWakeProgress(): void {
  wakeProgress.setState({ current: null });
}

export const currentWake = (): WakeProgress | null => wakeProgress.getState().current;
