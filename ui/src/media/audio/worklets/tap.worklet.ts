// "qn-tap": passes the master mix through and measures it: clicks (a large
// second difference, at least 5 ms apart), the last loud frame and the peak.
import { scope } from "./scope";

const LOUD = 1e-4;

const { AudioWorkletProcessor, registerProcessor } = scope();

export class QnTap extends AudioWorkletProcessor {
  private thr = 0.05;
  private rec = false;
  private ended = false;
  private clicks = 0;
  private lastClick = -Infinity;
  private lastLoud = -1;
  private peak = 0;
  private x1: number[] = [];
  private x2: number[] = [];
  private statAt = 0;

  constructor(options?: unknown) {
    super(options);
    this.port.onmessage = (e) => {
      const m = e.data as { type: string; on?: boolean; v?: number };
      if (m.type === "rec") this.rec = m.on === true;
      else if (m.type === "reset") (this.clicks = 0), (this.lastLoud = -1), (this.peak = 0), (this.lastClick = -Infinity);
      else if (m.type === "thr" && typeof m.v === "number") this.thr = m.v;
      else if (m.type === "end") this.ended = true;
    };
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    if (this.ended) return false;
    const input = inputs[0] ?? [];
    const out = outputs[0] ?? [];
    const f1 = scope().currentFrame;
    const sr = scope().sampleRate;
    const gap = 0.005 * sr;
    const frames = out[0]?.length ?? 128;
    for (let c = 0; c < out.length; c++) {
      const src = input[Math.min(c, input.length - 1)];
      if (src) out[c]!.set(src);
      else out[c]!.fill(0);
    }
    for (let c = 0; c < input.length; c++) {
      const x = input[c]!;
      let a = this.x1[c] ?? 0;
      let b = this.x2[c] ?? 0;
      for (let i = 0; i < x.length; i++) {
        const v = x[i]!;
        const f = f1 + i;
        const av = Math.abs(v);
        if (av > LOUD) this.lastLoud = f;
        if (av > this.peak) this.peak = av;
        if (Math.abs(v - 2 * a + b) > this.thr && f - this.lastClick >= gap) (this.clicks++, (this.lastClick = f));
        b = a;
        a = v;
      }
      this.x1[c] = a;
      this.x2[c] = b;
    }
    if (this.rec) this.port.postMessage({ type: "blk", frame: f1, ch: input.map((x) => x.slice()) });
    if (f1 + frames - this.statAt >= sr / 10) {
      this.statAt = f1 + frames;
      this.port.postMessage({ type: "stat", frame: f1 + frames, clicks: this.clicks, lastLoud: this.lastLoud, peak: this.peak });
    }
    return true;
  }
}

registerProcessor("qn-tap", QnTap);
