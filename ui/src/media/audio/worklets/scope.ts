// What the audio rendering thread's global scope offers the processors.
export interface ProcessorPort {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
}

export interface WorkletProcessor {
  readonly port: ProcessorPort;
}

export interface WorkletScope {
  AudioWorkletProcessor: new (options?: unknown) => WorkletProcessor;
  registerProcessor(name: string, ctor: new (options?: unknown) => WorkletProcessor): void;
  sampleRate: number;
  currentFrame: number;
}

export const scope = (): WorkletScope => globalThis as unknown as WorkletScope;

export interface NodeOptions {
  processorOptions?: Record<string, unknown>;
}
