// "qn-rec-pcm": hands the recorded mix to the page as mono blocks of 4096
// frames, each stamped with the context frame it starts at. It never
// pauses itself: the page cuts the pauses out by those frames, so a late
// message cannot let a paused stretch in. Its output stays silent.
import { scope } from "./scope";

const { AudioWorkletProcessor, registerProcessor } = scope();
const BLOCK = 4096;

export class QnRecPcm extends AudioWorkletProcessor {
  private ended = false;
  private buf = new Float32Array(BLOCK);
  private n = 0;
  private from = 0;

  constructor(options?: unknown) {
    super(options);
    this.port.onmessage = (e) => {
      if ((e.data as { type?: string }).type !== "end") return;
      this.flush();
      this.ended = true;
      this.port.postMessage({ type: "ended" });
    };
  }

  private flush(): void {
    if (this.n === 0) return;
    const out = this.buf.slice(0, this.n);
    this.port.postMessage({ type: "pcm", data: out, frame: this.from }, [out.buffer]);
    this.n = 0;
  }

  process(inputs: Float32Array[][]): boolean {
    if (this.ended) return false;
    const input = inputs[0] ?? [];
    const frames = input[0]?.length ?? 0;
    const at = scope().currentFrame;
    // A jump in the context's frames (nothing came in) starts a new block.
    if (this.n > 0 && this.from + this.n !== at) this.flush();
    for (let i = 0; i < frames; i++) {
      if (this.n === 0) this.from = at + i;
      let sum = 0;
      for (const ch of input) sum += ch[i] ?? 0;
      this.buf[this.n++] = sum / input.length;
      if (this.n === BLOCK) this.flush();
    }
    return true;
  }
}

registerProcessor("qn-rec-pcm", QnRecPcm);
