// Whether a clip's effects can all be drawn on the GPU, under the planner's routing.
import { effectsOf } from "../../editor/effects/registry";
import type { TimelineClip } from "../../editor/montage/types";
import { effectsRouteBy, type ListRoute } from "../fx";
import type { Route } from "./types";

export type RouteCheck = ListRoute;

export const routeCheck = (clip: Pick<TimelineClip, "effects" | "fxOff">, route: (type: string) => Route): RouteCheck => effectsRouteBy(route, effectsOf(clip));
