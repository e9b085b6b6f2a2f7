// Whether a clip's effects can all be drawn on the GPU.
import { effectsOf } from "../../editor/effects/registry";
import type { TimelineClip } from "../../editor/montage/types";
import type { Route } from "./types";

export interface RouteCheck {
  route: Route;
  /** The first effect type that is not on the GPU; empty when all are. */
  because: string;
}

export function routeCheck(clip: Pick<TimelineClip, "effects" | "fxOff">, route: (type: string) => Route): RouteCheck {
  for (const fx of effectsOf(clip)) {
    if (fx.on === false) continue;
    const type = String(fx.type ?? "");
    if (route(type) !== "gpu") return { route: "legacy", because: type };
  }
  return { route: "gpu", because: "" };
}
