// The bridge as the frame renderer asks for it: its state, its blocks and its
// effect plan check, with the notices wired once it is loaded.
import type { EngineBridge, EngineState as ChoiceState, RenderArea } from "../viewer/engineBridge";
import { poolEngine } from "../decode/environment";
import { setPoolEngine } from "../decode/poolEngine";
import { useEngineLink } from "../plan/engineLink";
import {
  engineAreaBlock,
  engineDraw,
  engineEpoch,
  engineFxCaps,
  engineKeep,
  enginePressure,
  engineSource,
  engineSourceDrop,
  engineSourceFrame,
  engineSourceHas,
  engineSourceYuv,
  engineState,
  ensureEngine,
  fxPlan,
  noteSettings,
  onEngine,
  releaseEngine,
  resetEngineHealth,
} from "./bridge";
import { wireEngineNotice } from "./notices";

export function viewerBridge(): EngineBridge {
  wireEngineNotice();
  // The planner's views draw through the bridge from now on.
  useEngineLink({
    engineState: () => engineState().state,
    engineEpoch,
    enginePressure,
    engineFxCaps,
    engineDraw: (packed, outputs, area) => engineDraw(packed, outputs, area),
    // Pages hand over videos, images and canvases, all of which WebGL takes.
    engineSource: (handle, el) => engineSource(handle, el as TexImageSource),
    engineSourceHas,
    engineKeep: (handles) => void engineKeep(handles),
    engineSourceDrop: (handles) => void engineSourceDrop(handles),
  });
  // The decoding pool uploads its frames through the same guarded calls; it
  // closes its frames itself, so the upload never does.
  setPoolEngine(
    poolEngine({
      src_from_fmt: (handle, frame) => engineSourceFrame(handle, frame, false) ?? undefined,
      src_yuv: (...a) => engineSourceYuv(...a),
    }),
  );
  let settings: unknown = null;
  let wanted = false;
  return {
    state: (): ChoiceState => engineState().state,
    noDeviceReason: () => engineState().reason,
    start: () => {
      wanted = true;
    },
    release: () => {
      wanted = false;
      releaseEngine();
      // The switch turned off and on again gives the blocked areas another chance.
      resetEngineHealth();
    },
    configure: (next) => {
      settings = next;
      noteSettings(next);
      if (!wanted) return;
      wanted = false;
      void ensureEngine(next);
    },
    blocked: (area: RenderArea) => engineAreaBlock(area) || null,
    planCheck: (desc) => {
      const plan = fxPlan(settings, desc as never);
      return plan.ok ? null : plan.reason;
    },
    onChange: (listener) => onEngine(() => listener()),
  };
}
