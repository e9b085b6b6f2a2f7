// "qn-mic-gain": the microphone's gain in dB with the limiter at −1 dBFS.
import { MicGain } from "../dsp/micGain";
import { scope } from "./scope";

const { AudioWorkletProcessor, registerProcessor } = scope();

export class QnMicGain extends AudioWorkletProcessor {
  private readonly gain: MicGain;

  constructor(options?: unknown) {
    super(options);
    const db = (options as { processorOptions?: { db?: number } } | undefined)?.processorOptions?.db;
    this.gain = new MicGain(scope().sampleRate, typeof db === "number" ? db : 0);
    this.port.onmessage = (e) => {
      const m = e.data as { db?: number };
      if (typeof m.db === "number") this.gain.setDb(m.db);
    };
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const out = outputs[0] ?? [];
    this.gain.run(inputs[0] ?? [], out, out[0]?.length ?? 0);
    return true;
  }
}

registerProcessor("qn-mic-gain", QnMicGain);
