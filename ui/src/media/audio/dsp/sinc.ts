// The voice's resampler kernel: 16 taps of a windowed sinc at 256 phases,
// each phase normalised so a constant signal passes unchanged.
export const TAPS = 16;
export const PHASES = 256;
const HALF = TAPS / 2;

const sinc = (x: number): number => (x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x));

/**
 * The kernel for a source rate played at the context rate, phase-major
 * (PHASES × TAPS); null when the rates are equal and nearest samples serve.
 */
export function sincKernel(contextRate: number, sourceRate: number): Float32Array | null {
  if (contextRate === sourceRate) return null;
  const cut = Math.min(1, contextRate / sourceRate);
  const k = new Float32Array(PHASES * TAPS);
  for (let p = 0; p < PHASES; p++) {
    const frac = p / PHASES;
    let sum = 0;
    const row = new Float64Array(TAPS);
    for (let j = 0; j < TAPS; j++) {
      const d = j - HALF + 1 - frac;
      const w = Math.abs(d) < HALF ? sinc(d / HALF) : 0;
      row[j] = sinc(d * cut) * w * cut;
      sum += row[j]!;
    }
    for (let j = 0; j < TAPS; j++) k[p * TAPS + j] = row[j]! / sum;
  }
  return k;
}

/** The first source index a phase row starts at, for a source position x. */
export const firstTap = (x: number): number => Math.floor(x) - HALF + 1;

/** The phase row of a source position. */
export const phaseOf = (x: number): number => Math.min(PHASES - 1, Math.floor((x - Math.floor(x)) * PHASES));
