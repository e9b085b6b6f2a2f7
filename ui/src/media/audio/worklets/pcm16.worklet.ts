// "qn-pcm16": the first input channel as signed 16-bit little-endian PCM,
// posted in blocks of half a second; "flush" posts what is left and then
// { done: true }. The output stays silent.
import { PcmPacker } from "../dsp/pcm16";
import { scope } from "./scope";

const { AudioWorkletProcessor, registerProcessor } = scope();

export class QnPcm16 extends AudioWorkletProcessor {
  private readonly packer = new PcmPacker(Math.round(scope().sampleRate / 2));
  private ended = false;

  constructor(options?: unknown) {
    super(options);
    this.port.onmessage = (e) => {
      if ((e.data as { type?: string }).type !== "flush") return;
      const rest = this.packer.flush();
      if (rest) this.port.postMessage(rest, [rest]);
      this.port.postMessage({ done: true });
      this.ended = true;
    };
  }

  process(inputs: Float32Array[][]): boolean {
    if (this.ended) return false;
    const channel = inputs[0]?.[0];
    if (channel) for (const block of this.packer.push(channel)) this.port.postMessage(block, [block]);
    return true;
  }
}

registerProcessor("qn-pcm16", QnPcm16);
