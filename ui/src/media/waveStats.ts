// What the timeline's waveforms cost: outline and canvas renders, the column
// jobs handed to the worker and their time, and the canvas draws. Read by
// measurements; nothing in drawing depends on it.

export interface WaveStats {
  renders: number;
  canvasRenders: number;
  jobs: number;
  computes: number;
  computeMs: number;
  draws: number;
  drawMs: number;
}

const zero = (): WaveStats => ({ renders: 0, canvasRenders: 0, jobs: 0, computes: 0, computeMs: 0, draws: 0, drawMs: 0 });
let stats = zero();

export const noteRender = (canvas: boolean): void => void (canvas ? stats.canvasRenders++ : stats.renders++);
export const noteJob = (): void => void stats.jobs++;
export const noteCompute = (ms: number): void => void (stats.computes++, (stats.computeMs += ms));
export const noteDraw = (ms: number): void => void (stats.draws++, (stats.drawMs += ms));

export const waveStats = (): WaveStats => ({ ...stats });

/** What happened between two readings, field by field. */
export const waveDelta = (from: WaveStats, to: WaveStats): WaveStats =>
  Object.fromEntries((Object.keys(to) as (keyof WaveStats)[]).map((k) => [k, to[k] - from[k]])) as unknown as WaveStats;

export function resetWaveStats(): void {
  stats = zero();
}
