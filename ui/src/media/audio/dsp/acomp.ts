// The feed-forward compressor of the encoder's acompressor filter, sample for
// sample, so the preview sounds as the export does.
export interface AcompParams {
  threshold: number;
  ratio: number;
  attack: number;
  release: number;
  makeup: number;
  knee: number;
  detection: "peak" | "rms";
}

export const ACOMP_DEFAULTS: Readonly<AcompParams> = { threshold: 0.125, ratio: 2, attack: 20, release: 250, makeup: 1, knee: 2.82843, detection: "peak" };

/** The processor's parameters from a compressor record in dB and ms. */
export function acompFromRecord(r: { threshold: number; ratio: number; attack: number; release: number; makeup: number; knee: number }): AcompParams {
  const lin = (db: number) => Math.pow(10, db / 20);
  return {
    threshold: Math.max(0.000977, lin(r.threshold)),
    ratio: r.ratio,
    attack: r.attack,
    release: r.release,
    makeup: lin(r.makeup),
    knee: Math.min(8, Math.max(1, lin(r.knee))),
    detection: "peak",
  };
}

interface Derived {
  thres: number;
  linKs: number;
  ks: number;
  ke: number;
  cke: number;
  att: number;
  rel: number;
}

function derive(p: AcompParams, sampleRate: number): Derived {
  const thres = Math.log(p.threshold);
  const linKs = p.threshold / Math.sqrt(p.knee);
  const linKe = p.threshold * Math.sqrt(p.knee);
  const ks = Math.log(linKs);
  const ke = Math.log(linKe);
  return {
    thres,
    linKs,
    ks,
    ke,
    cke: (ke - thres) / p.ratio + thres,
    att: Math.min(1, 1 / ((p.attack * sampleRate) / 4000)),
    rel: Math.min(1, 1 / ((p.release * sampleRate) / 4000)),
  };
}

function hermite(x: number, x0: number, x1: number, p0: number, p1: number, m0: number, m1: number): number {
  const w = x1 - x0;
  const t = (x - x0) / w;
  const a = m0 * w;
  const b = m1 * w;
  const c2 = -3 * p0 - 2 * a + 3 * p1 - b;
  const c3 = 2 * p0 + a - 2 * p1 + b;
  return ((c3 * t + c2) * t + a) * t + p0;
}

/** One compressor's state; `run` processes planar channels in place of `out`. */
export class Acomp {
  private p: AcompParams = { ...ACOMP_DEFAULTS };
  private d: Derived;
  private env = 0;
  /** The gain of the last sample, before makeup. */
  lastGain = 1;

  constructor(private readonly sampleRate: number) {
    this.d = derive(this.p, sampleRate);
  }

  set(patch: Partial<AcompParams>): void {
    this.p = { ...this.p, ...patch };
    this.d = derive(this.p, this.sampleRate);
  }

  private gainOf(env: number): number {
    const { p, d } = this;
    const rms = p.detection === "rms";
    const level = rms ? d.linKs * d.linKs : d.linKs;
    if (!(env > 0) || env <= level) return 1;
    const slope = rms ? Math.log(env) / 2 : Math.log(env);
    let g = (slope - d.thres) / p.ratio + d.thres;
    if (p.knee > 1 && slope < d.ke) g = hermite(slope, d.ks, d.ke, d.ks, d.cke, 1, 1 / p.ratio);
    return Math.exp(g - slope);
  }

  run(input: readonly Float32Array[], output: Float32Array[], frames: number): void {
    const { d, p } = this;
    const nIn = input.length;
    for (let i = 0; i < frames; i++) {
      let a = 0;
      for (let c = 0; c < nIn; c++) a += Math.abs(input[c]![i]!);
      a = nIn > 0 ? a / nIn : 0;
      if (p.detection === "rms") a *= a;
      this.env += (a - this.env) * (a > this.env ? d.att : d.rel);
      this.lastGain = this.gainOf(this.env);
      const gain = this.lastGain * p.makeup;
      for (let c = 0; c < output.length; c++) {
        const src = nIn > 0 ? input[Math.min(c, nIn - 1)]! : null;
        output[c]![i] = src ? src[i]! * gain : 0;
      }
    }
  }
}
