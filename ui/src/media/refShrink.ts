// Shrinking a reference picture to a JPEG within a byte budget: the long
// side capped, then lower qualities, then halving; the same steps run in
// the worker (offscreen canvas) or on the page.
export interface ShrinkOptions {
  longMax?: number;
  bytesMax?: number;
  ceiling?: number;
}

const QUALITIES = [0.92, 0.85, 0.75, 0.62, 0.5];

/** Bytes a base64 data URL decodes to. */
export function dataUrlBytes(url: string): number {
  const b64 = url.slice(url.indexOf(",") + 1);
  const pad = b64.endsWith("==") ? 2 : b64.endsWith("=") ? 1 : 0;
  return Math.floor((b64.length * 3) / 4) - pad;
}

/** The tries in order: [long side, quality]. */
export function shrinkSteps(long: number, opts: ShrinkOptions = {}): [number, number][] {
  const cap = opts.ceiling && opts.ceiling > 0 ? opts.ceiling : Math.min(2048, opts.longMax && opts.longMax > 0 ? opts.longMax : 2048);
  let side = Math.min(long, cap);
  const steps: [number, number][] = QUALITIES.map((q) => [side, q]);
  while (side / 2 >= 512) steps.push([(side = Math.round(side / 2)), 0.92]);
  return steps;
}

export type Encode = (side: number, quality: number) => Promise<string | null>;

/** The first result within the budget, else the last made, else null (the caller keeps the source). */
export async function shrinkWith(long: number, encode: Encode, opts: ShrinkOptions = {}): Promise<string | null> {
  const max = opts.bytesMax && opts.bytesMax > 0 ? opts.bytesMax : 3 * 1048576;
  let last: string | null = null;
  for (const [side, q] of shrinkSteps(long, opts)) {
    const out = await encode(side, q);
    if (out === null) continue;
    last = out;
    if (dataUrlBytes(out) <= max) return out;
  }
  return last;
}
