// Where the decoder pool finds the render engine: the bridge hands over its
// engine's source uploads when it starts one, and takes them back when it
// releases it.
import type { WcEngine } from "./decoderSlot";

let current: WcEngine | null = null;

export function setPoolEngine(engine: WcEngine | null): void {
  current = engine;
}

export const poolEngineOf = (): WcEngine | null => current;
