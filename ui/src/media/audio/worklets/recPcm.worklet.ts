// "qn-rec-pcm": hands the recorded mix to the page as mono blocks of 4096
// frames while it records; a pause holds the blocks back, so the recording
// runs on without a gap. Its output stays silent.
import { scope } from "./scope";

const { AudioWorkletProcessor, registerProcessor } = scope();
const BLOCK = 4096;

export class QnRecPcm extends AudioWorkletProcessor {
  private on = true;
  private ended = false;
  private buf = new Float32Array(BLOCK);
  private n = 0;

  constructor(options?: unknown) {
    super(options);
    this.port.onmessage = (e) => {
      const m = e.data as { type?: string };
      if (m.type === "pause") this.on = false;
      else if (m.type === "resume") this.on = true;
      else if (m.type === "end") {
        this.flush();
        this.ended = true;
        this.port.postMessage({ type: "ended" });
      }
    };
  }

  private flush(): void {
    if (this.n === 0) return;
    const out = this.buf.slice(0, this.n);
    this.port.postMessage({ type: "pcm", data: out }, [out.buffer]);
    this.n = 0;
  }

  process(inputs: Float32Array[][]): boolean {
    if (this.ended) return false;
    const input = inputs[0] ?? [];
    const frames = input[0]?.length ?? 0;
    if (!this.on || frames === 0) return true;
    for (let i = 0; i < frames; i++) {
      let sum = 0;
      for (const ch of input) sum += ch[i] ?? 0;
      this.buf[this.n++] = sum / input.length;
      if (this.n === BLOCK) this.flush();
    }
    return true;
  }
}

registerProcessor("qn-rec-pcm", QnRecPcm);
