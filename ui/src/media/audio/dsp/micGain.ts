// The microphone's gain with a fast limiter held at −1 dBFS.
export const MIC_CEILING = 0.8912509381337456;

export class MicGain {
  private mul = 1;
  private gains: number[] = [];
  private readonly fall: number;
  private readonly rise: number;

  constructor(sampleRate: number, db = 0) {
    this.fall = Math.exp(-1 / (sampleRate * 0.002));
    this.rise = Math.exp(-1 / (sampleRate * 0.15));
    this.setDb(db);
  }

  setDb(db: number): void {
    this.db = db;
    this.mul = Math.pow(10, db / 20);
  }

  private db = 0;

  run(input: readonly Float32Array[], output: Float32Array[], frames: number): void {
    for (let c = 0; c < output.length; c++) {
      const src = input[Math.min(c, input.length - 1)];
      const dst = output[c]!;
      if (!src) {
        dst.fill(0, 0, frames);
        continue;
      }
      if (this.db === 0) {
        dst.set(src.subarray(0, frames));
        continue;
      }
      let g = this.gains[c] ?? 1;
      for (let i = 0; i < frames; i++) {
        const y = src[i]! * this.mul;
        const a = Math.abs(y);
        const want = a > MIC_CEILING ? MIC_CEILING / a : 1;
        const k = want < g ? this.fall : this.rise;
        g = want + (g - want) * k;
        dst[i] = Math.max(-MIC_CEILING, Math.min(MIC_CEILING, y * g));
      }
      this.gains[c] = g;
    }
  }
}
