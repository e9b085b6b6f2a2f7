// "qn-acomp": the encoder's compressor on the audio thread; parameters come
// by message at any time.
import { Acomp, type AcompParams } from "../dsp/acomp";
import { scope } from "./scope";

const { AudioWorkletProcessor, registerProcessor } = scope();

export class QnAcomp extends AudioWorkletProcessor {
  private readonly comp = new Acomp(scope().sampleRate);
  private reportAt = 0;

  constructor(options?: unknown) {
    super(options);
    const init = (options as { processorOptions?: Partial<AcompParams> } | undefined)?.processorOptions;
    if (init) this.comp.set(init);
    this.port.onmessage = (e) => this.comp.set(e.data as Partial<AcompParams>);
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const out = outputs[0] ?? [];
    const frames = out[0]?.length ?? 0;
    this.comp.run(inputs[0] ?? [], out, frames);
    // The gain reduction in dB for the effect panel's meter, ten times a second.
    const f = scope().currentFrame;
    if (f - this.reportAt >= scope().sampleRate / 10) {
      this.reportAt = f;
      this.port.postMessage({ type: "red", db: 20 * Math.log10(Math.max(1e-6, this.comp.lastGain)) });
    }
    return true;
  }
}

registerProcessor("qn-acomp", QnAcomp);
