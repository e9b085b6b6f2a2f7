// Repeatable noise and hashes shared by the keyframe modifiers, the text
// animators and the expression helpers.

const FNV_OFFSET = 2166136261;
const FNV_PRIME = 16777619;

/** Continues a 32-bit FNV-1a hash over the UTF-16 code units of `text`. */
export function fnv1aFrom(hash: number, text: string): number {
  let h = hash >>> 0;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, FNV_PRIME) >>> 0;
  }
  return h;
}

/** The 32-bit FNV-1a hash of a text. */
export function fnv1a(text: string): number {
  return fnv1aFrom(FNV_OFFSET, text);
}

/** The seed of a clip parameter: FNV-1a of "{clip id}|{param}", without building the text. */
export function paramSeed(clipId: string, param: string): number {
  return fnv1aFrom(fnv1aFrom(fnv1aFrom(FNV_OFFSET, clipId), "|"), param);
}

/** A hash of two 32-bit integers, 0..1. */
export function hashPair(a: number, b: number): number {
  let n = (a | 0) ^ (b | 0);
  n = Math.imul(n ^ (n >>> 16), 73244475);
  n = Math.imul(n ^ (n >>> 16), 73244475);
  n ^= n >>> 16;
  return (n >>> 0) / 4294967296;
}

const fade = (f: number) => f * f * f * (f * (6 * f - 15) + 10);

/** Value noise in −1..1, smooth between the integers. */
export function valueNoise(x: number, seed: number): number {
  const i = Math.floor(x);
  const f = x - i;
  const a = hashPair(i, seed);
  const b = hashPair(i + 1, seed);
  return (a + (b - a) * fade(f)) * 2 - 1;
}

/** g half-swings over 0..1, each smaller than the one before by the factor 0.35. */
export function dampedSwing(g: number, x: number): number {
  return Math.sin(Math.PI * g * x) * Math.pow(0.35, g * x);
}

export const smoothstep = (x: number) => x * x * (3 - 2 * x);
