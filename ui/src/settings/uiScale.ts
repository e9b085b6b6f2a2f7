// The interface scale: stored normalised, applied as the web view's zoom.
import { invoke } from "../core/bridge";

export const SCALE_MIN = 0.5;
export const SCALE_MAX = 2;
export const SCALE_STEP = 0.05;
export const SCALE_PRESETS: readonly number[] = [0.8, 0.9, 1, 1.1, 1.25, 1.5];

/** Not a positive number → 1; clamped to 0.5 … 2; snapped to 0.05. */
export function normalizeScale(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value) || value <= 0) return 1;
  const clamped = Math.min(SCALE_MAX, Math.max(SCALE_MIN, value));
  return Math.round(Math.round(clamped / SCALE_STEP) * SCALE_STEP * 100) / 100;
}

export const scaleText = (value: unknown): string => `${Math.round(normalizeScale(value) * 100)} %`;

let applied: number | null = null;

/** Sets the zoom when it differs from the last one applied; a failure is ignored. */
export function applyScale(value: unknown, call: typeof invoke = invoke): void {
  const scale = normalizeScale(value);
  if (scale === applied) return;
  applied = scale;
  call("plugin:webview|set_webview_zoom", { value: scale }).catch(() => undefined);
}

export function resetAppliedScaleForTests(): void {
  applied = null;
}
