// Whether a clip's effects can all be drawn on the GPU, under the planner's routing.
import { effectsOf } from "../../montage/effects/registry";
import type { TimelineClip } from "../../montage/types";
import { effectsRouteBy, type ListRoute } from "../fx";
import type { Route } from "./types";

export type RouteCheck = ListRoute;

export const routeCheck = (clip: Pick<TimelineClip, "effects" | "fxOff">, route: (type: string) => Route): RouteCheck => effectsRouteBy(route, effectsOf(clip));
