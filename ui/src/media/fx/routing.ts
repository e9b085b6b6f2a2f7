// Routing: whether an effect is drawn by the GPU engine or stays on the
// page path. An effect goes to the GPU only when its switch is on, it is
// not held, and the parity program measured it green on this web view.
import { engineFlag } from "../../core/model/defaults";
import { effectDef } from "../../montage/effects/registry";
import type { ClipObject } from "../../montage/clip";
import { greenOn } from "./conformance";
import { HELD, gpuEffectDef } from "./defs";

export type Route = "gpu" | "legacy";

export function effectRoute(settings: unknown, type: string): Route {
  const def = gpuEffectDef(type);
  if (!def || !engineFlag(settings, def.flag) || HELD.includes(type)) return "legacy";
  return greenOn(type) ? "gpu" : "legacy";
}

export interface ListRoute {
  route: Route;
  /** The type that keeps the list on the page path; empty for the GPU route. */
  because: string;
}

/** Registry types that draw nothing (expression controls) take no part in the picture on either path. */
export const drawsNothing = (fx: ClipObject): boolean => effectDef(fx.type)?.draws === false;

/** The route of a layer's effects: the first effect off the GPU route keeps the whole list on the page. */
export function effectsRoute(settings: unknown, effects: readonly ClipObject[] | null | undefined): ListRoute {
  return effectsRouteBy((type) => effectRoute(settings, type), effects);
}

/** The same check through a routing of its own (a planner's environment, the review's hold list). */
export function effectsRouteBy(route: (type: string) => Route, effects: readonly ClipObject[] | null | undefined): ListRoute {
  for (const fx of effects ?? []) {
    if (!fx || fx.on === false || drawsNothing(fx)) continue;
    const type = typeof fx.type === "string" ? fx.type : "";
    if (route(type) !== "gpu") return { route: "legacy", because: type };
  }
  return { route: "gpu", because: "" };
}
