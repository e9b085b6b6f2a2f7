// Transport arithmetic: keys, frame steps and how time moves in the playback loop.

export interface PlayState {
  playing: boolean;
  rate: number;
}

const LADDER = [1.5, 1.75, 2] as const;

/** Space: toggles playing, starting always at 1×. */
export const playKey = (s: PlayState): PlayState => (s.playing ? { ...s, playing: false } : { playing: true, rate: 1 });

/** L: climbs 1.5, 1.75, 2 and plays; pressed at 2 it stops and keeps the rate. */
export function shuttleKey(s: PlayState): PlayState {
  if (!s.playing) return { playing: true, rate: LADDER[0] };
  if (s.rate >= 2) return { ...s, playing: false };
  const next = LADDER.find((r) => r > s.rate + 1e-9) ?? LADDER[0];
  return { playing: true, rate: next };
}

/** K: stops and resets the rate. */
export const stopKey = (): PlayState => ({ playing: false, rate: 1 });

export const fpsOf = (fps: unknown): number => (typeof fps === "number" && fps > 0 ? fps : 25);

/** One frame (or round(fps) frames with Shift) forward or back, clamped to the composition. */
export function frameStep(time: number, fps: number, total: number, dir: 1 | -1, shift: boolean): number {
  const n = shift ? Math.round(fps) : 1;
  const t = (Math.round(time * fps) + dir * n) / fps;
  return Math.min(Math.max(0, t), total);
}

/** The range a loop wraps in: the work area when it has a length, else the whole composition. */
export function loopRange(range: { a: number; b: number } | null | undefined, length: number): { a: number; b: number } {
  if (range && range.b > range.a) return { a: range.a, b: Math.min(range.b, length) };
  return { a: 0, b: length };
}

export interface Advance {
  time: number;
  playing: boolean;
  /** The loop wrapped: the audio engine is seeked to the new time. */
  wrapped: boolean;
}

/** The next time of the loop from a proposed next time (wall clock or audio clock). */
export function advance(time: number, next: number, length: number, loop: { a: number; b: number } | null): Advance {
  if (loop && next >= loop.b && time < loop.b) return { time: loop.a, playing: true, wrapped: true };
  if (next >= length) return { time: length, playing: false, wrapped: false };
  return { time: next, playing: true, wrapped: false };
}
