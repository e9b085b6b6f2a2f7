// The editor's one formatter and reader of time codes, with drop frame at
// 29.97 and 59.94. Every time display of the editor goes through here.
import type { Composition } from ".";

const two = (n: number): string => String(n).padStart(2, "0");

/** Drop frame applies only at 29.97 and 59.94 and when asked for. */
export function dropFrameOn(fps: number, dropFrame: boolean | undefined): boolean {
  return dropFrame === true && (Math.abs(fps - 29.97) < 0.01 || Math.abs(fps - 59.94) < 0.01);
}

function dropParams(fps: number): { r: number; n: number } {
  return Math.abs(fps - 59.94) < 0.01 ? { r: 60, n: 4 } : { r: 30, n: 2 };
}

function fields(h: number, m: number, s: number, f: number, sep: string, hours: boolean): string {
  const head = h !== 0 || hours ? `${two(h)}:` : "";
  return `${head}${two(m)}:${two(s)}${sep}${two(f)}`;
}

function formatDrop(a: number, fps: number, hours: boolean): string {
  const { r, n } = dropParams(fps);
  const F = Math.floor((a * r * 1000) / 1001 + 1e-6);
  const block = r * 600 - 9 * n;
  const minute = r * 60 - n;
  const rest = F % block;
  const D = F + 9 * n * Math.floor(F / block) + (rest > n ? n * Math.floor((rest - n) / minute) : 0);
  return fields(Math.floor(D / (r * 3600)), Math.floor(D / (r * 60)) % 60, Math.floor(D / r) % 60, D % r, ";", hours);
}

/** t seconds as time code at fps; hours shown when not 0 or when asked for. */
export function formatTc(t: number, fps: number, dropFrame = false, hours = false): string {
  const rate = fps > 0 ? fps : 25;
  const sign = t < 0 ? "-" : "";
  const a = Math.abs(Number.isFinite(t) ? t : 0);
  if (dropFrameOn(rate, dropFrame)) return sign + formatDrop(a, rate, hours);
  const whole = Math.floor(a + 1e-9);
  // The small bias keeps 1.96 s at 25 fps on frame 24 despite binary fractions.
  const frames = Math.min(Math.ceil(rate) - 1, Math.max(0, Math.floor((a - whole) * rate + 1e-6)));
  return sign + fields(Math.floor(whole / 3600), Math.floor(whole / 60) % 60, whole % 60, frames, ":", hours);
}

/** Reads a time code (or, frames only, a frame number) as seconds; null when it cannot be read. */
export function parseTc(text: string, fps: number, framesOnly = false, dropFrame = false): number | null {
  const rate = fps > 0 ? fps : 25;
  const s = text.trim();
  if (s === "") return null;
  if (framesOnly) return /^\d+$/.test(s) ? Number(s) / rate : null;
  let groups: number[];
  if (/^\d+$/.test(s)) {
    groups = [];
    for (let end = s.length; end > 0; end -= 2) groups.unshift(Number(s.slice(Math.max(0, end - 2), end)));
  } else if (/^\d+([:;.,]\d+)+$/.test(s)) {
    groups = s.split(/[:;.,]/).map(Number);
  } else return null;
  const [f = 0, sec = 0, m = 0, h = 0] = groups.slice(-4).reverse();
  if (dropFrameOn(rate, dropFrame)) {
    const { r, n } = dropParams(rate);
    const M = 60 * h + m;
    const frame = (h * 3600 + m * 60 + sec) * r + f - n * (M - Math.floor(M / 10));
    return frame / ((r * 1000) / 1001);
  }
  return h * 3600 + m * 60 + sec + f / rate;
}

type TcComp = Pick<Composition, "fps"> & { dropFrame?: boolean | undefined; tcStart?: number | undefined };

const compRate = (comp: TcComp | null | undefined): number => (comp && comp.fps > 0 ? comp.fps : 25);
const compDrop = (comp: TcComp | null | undefined): boolean => dropFrameOn(compRate(comp), comp?.dropFrame);

/** The display form: the composition's start time code added, its rate and drop frame. */
export const compTc = (t: number, comp: TcComp | null | undefined, hours = false): string =>
  formatTc(t + (comp?.tcStart ?? 0), compRate(comp), compDrop(comp), hours);

/** Hours always, without the leading zero of the hours (0:00:01:12). */
export function hoursTc(t: number, fps: number, dropFrame = false): string {
  const text = formatTc(t, fps, dropFrame, true);
  return text.replace(/^(-?)0(\d:)/, "$1$2");
}

export const frameNumber = (t: number, fps: number): number => Math.round(t * (fps > 0 ? fps : 25));

/** A typed time code less the start time code, or a frame number, at the composition's rate. */
export function parseCompTc(text: string, comp: TcComp | null | undefined, frames = false): number | null {
  const v = parseTc(text, compRate(comp), frames, compDrop(comp));
  if (v === null) return null;
  return frames ? v : v - (comp?.tcStart ?? 0);
}
