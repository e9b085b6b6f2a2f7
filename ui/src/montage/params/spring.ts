// Spring easing: a power ease-out with damped swings whose largest overshoot
// is the requested one. The text animators share it with the overshoot
// modifier.
import { dampedSwing } from "./noise";

export interface Spring {
  power?: number;
  over?: number;
  bounces?: number;
}

const finiteOr = (x: unknown, d: number) => (typeof x === "number" && Number.isFinite(x) ? x : d);

// Amplitudes per (exponent, half-swings, overshoot); never cleared, since
// the few springs a project uses give few entries.
const amplitudes = new Map<string, number>();

function overshootOf(a: number, r: number, g: number): number {
  let worst = -Infinity;
  for (let i = 1; i < 400; i++) {
    const u = i / 400;
    const over = a * dampedSwing(g, u) - Math.pow(1 - u, r);
    if (over > worst) worst = over;
  }
  return worst;
}

function amplitudeFor(r: number, g: number, o: number): number {
  const key = `${r}|${g}|${o}`;
  const known = amplitudes.get(key);
  if (known !== undefined) return known;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40 && overshootOf(hi, r, g) < o; i++) hi *= 2;
  for (let i = 0; i < 60; i++) {
    const mid = (lo + hi) / 2;
    if (overshootOf(mid, r, g) < o) lo = mid;
    else hi = mid;
  }
  const a = (lo + hi) / 2;
  amplitudes.set(key, a);
  return a;
}

export function springEase(u: number, spring: Spring = {}): number {
  const x = Math.min(1, Math.max(0, Number.isNaN(u) ? 0 : u));
  const r = 1 + Math.max(0, finiteOr(spring.power, 100)) / 50;
  const base = 1 - Math.pow(1 - x, r);
  const o = Math.max(0, finiteOr(spring.over, 30)) / 100;
  if (o === 0) return base;
  const g = Math.min(9, Math.max(1, Math.round(finiteOr(spring.bounces, 1)) + 1));
  return base + amplitudeFor(r, g, o) * dampedSwing(g, x);
}
