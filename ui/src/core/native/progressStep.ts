// An encoder run reports progress about three times a second, and every
// change the page draws costs a repaint of the window (on a software
// compositor tens of milliseconds of the cores the encoder runs on). The
// page shows whole percents, so what draws progress takes it in those steps
// and at most once a second.

/** The ratio clamped to 0..1 and rounded to 0.01; −1 when it is not a number (progress unknown). */
export const progressStep = (ratio: number): number => (Number.isFinite(ratio) ? Math.round(Math.min(1, Math.max(0, ratio)) * 100) / 100 : -1);

export const PROGRESS_GAP_MS = 1000;

/**
 * For one run: the step to draw now, or null when nothing new is to be drawn
 * (the same step, or the last one drawn less than `gapMs` ago; the first is drawn at once).
 */
export function progressPacer(gapMs = PROGRESS_GAP_MS, now: () => number = () => performance.now()): (ratio: number) => number | null {
  let shown: number | null = null;
  let at = 0;
  return (ratio) => {
    const step = progressStep(ratio);
    const t = now();
    if (step === shown || (shown !== null && t - at < gapMs)) return null;
    shown = step;
    at = t;
    return step;
  };
}
