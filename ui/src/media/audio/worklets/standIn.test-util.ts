// A stand-in audio rendering scope: processors register into it and are
// driven frame by frame with their port messages captured.
import type { ProcessorPort, WorkletProcessor } from "./scope";

export interface Scope {
  sampleRate: number;
  currentFrame: number;
  registered: Map<string, new (options?: unknown) => WorkletProcessor>;
}

class Port implements ProcessorPort {
  onmessage: ((e: MessageEvent) => void) | null = null;
  readonly sent: unknown[] = [];
  postMessage(m: unknown): void {
    this.sent.push(m);
  }
  /** Delivers a message from the page. */
  deliver(data: unknown): void {
    this.onmessage?.({ data } as MessageEvent);
  }
}

export function installScope(sampleRate: number): Scope {
  const scope: Scope = { sampleRate, currentFrame: 0, registered: new Map() };
  const g = globalThis as Record<string, unknown>;
  g.AudioWorkletProcessor = class {
    readonly port = new Port();
  };
  g.registerProcessor = (name: string, ctor: new (options?: unknown) => WorkletProcessor) => scope.registered.set(name, ctor);
  Object.defineProperty(g, "sampleRate", { configurable: true, get: () => scope.sampleRate });
  Object.defineProperty(g, "currentFrame", { configurable: true, get: () => scope.currentFrame });
  return scope;
}

export interface Driven {
  port: Port;
  /** Renders frames in 128-frame quanta; answers the output channels. */
  render(frames: number, input?: Float32Array[]): Float32Array[];
}

export function drive(scope: Scope, name: string, options?: unknown, channels = 2): Driven {
  const Ctor = scope.registered.get(name)!;
  const p = new Ctor(options) as WorkletProcessor & { process(i: Float32Array[][], o: Float32Array[][]): boolean };
  return {
    port: p.port as Port,
    render(frames, input) {
      const out = Array.from({ length: channels }, () => new Float32Array(frames));
      for (let at = 0; at < frames; at += 128) {
        const n = Math.min(128, frames - at);
        const o = Array.from({ length: channels }, () => new Float32Array(n));
        const i = input ? [input.map((x) => x.subarray(at, at + n))] : [[]];
        p.process(i, [o]);
        o.forEach((x, c) => out[c]!.set(x, at));
        scope.currentFrame += n;
      }
      return out;
    },
  };
}
