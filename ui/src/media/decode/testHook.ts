// Gives end-to-end tests the decoder pool (automation mode only): layers
// served with the render engine the bridge hands over, or with an engine a
// test builds in the page when it checks the decoders alone.
import { isAutomation } from "../../core/bridge";
import type { WcEngine } from "./decoderSlot";
import { poolEngineOf } from "./poolEngine";
import { webEnvironment } from "./environment";
import { wcAvailable, wcConfigure, wcConfigured, wcLastShown, wcLayer, wcRelease, wcStats, wcTick, _wcReset, type WcRequest } from "./wcPool";

function configure(engine: WcEngine | null): boolean {
  const env = engine ? webEnvironment(engine) : null;
  if (env) wcConfigure(env);
  return env !== null;
}

export function exposeDecodeForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  const hook = window.__qnTest as unknown as Record<string, unknown>;
  hook.media = {
    ...((hook.media as object | undefined) ?? {}),
    wcAvailable: () => wcAvailable(),
    wcLayer: (request: WcRequest) => {
      if (!wcConfigured()) configure(poolEngineOf());
      return wcLayer(request);
    },
    wcStats,
    wcLastShown,
    wcTick,
    wcRelease,
    /** Configures the pool afresh with an engine made by the test. */
    wcUse: (engine: WcEngine) => {
      _wcReset();
      return configure(engine);
    },
  };
}
