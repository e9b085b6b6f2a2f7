// The recording worklet "qn-rec", made from an inline script: disabled
// until "begin" at a context time (samples before it are skipped, also
// within the first block), mixing each block to mono and posting it.
export const REC_WORKLET = "qn-rec";

export const REC_SOURCE = `
class QnRec extends AudioWorkletProcessor {
  constructor() {
    super();
    this.on = false;
    this.from = 0;
    this.first = true;
    this.port.onmessage = (e) => {
      const m = e.data || {};
      if (m.type === "begin") { this.on = true; this.from = typeof m.at === "number" ? m.at : 0; this.first = true; }
      else if (m.type === "stop") { this.on = false; }
    };
  }
  process(inputs) {
    const input = inputs[0];
    if (!this.on || !input || input.length === 0 || !input[0]) return true;
    const n = input[0].length;
    let skip = 0;
    if (currentTime < this.from) {
      skip = Math.min(n, Math.ceil((this.from - currentTime) * sampleRate));
      if (skip >= n) return true;
    }
    const out = new Float32Array(n - skip);
    for (let c = 0; c < input.length; c++) {
      const ch = input[c];
      for (let i = skip; i < n; i++) out[i - skip] += ch[i] / input.length;
    }
    if (this.first) {
      this.first = false;
      this.port.postMessage({ type: "first", at: currentTime + skip / sampleRate });
    }
    this.port.postMessage({ type: "pcm", data: out }, [out.buffer]);
    return true;
  }
}
registerProcessor("${REC_WORKLET}", QnRec);
`;

const loaded = new WeakMap<BaseAudioContext, Promise<void>>();

/** Adds the module once per context. */
export function loadRecWorklet(ctx: BaseAudioContext): Promise<void> {
  let once = loaded.get(ctx);
  if (!once) {
    const url = URL.createObjectURL(new Blob([REC_SOURCE], { type: "application/javascript" }));
    once = ctx.audioWorklet.addModule(url).finally(() => URL.revokeObjectURL(url));
    loaded.set(ctx, once);
  }
  return once;
}
