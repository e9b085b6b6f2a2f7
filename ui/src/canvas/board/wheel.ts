// What one wheel event over the board does, decided in a fixed order: a
// field that scrolls by itself, Alt over a picture (crop zoom) or a picture
// fill (fill scale), the count of a polygon or star being drawn, and then
// zooming or panning by the modifiers and the direction of the delta.
import { classifyWheel, normalizeWheel, wheelZoomStrength, type WheelLike } from "../../core/wheel";
import { wheelFactor } from "./view";

export interface WheelEvent_ extends WheelLike {
  altKey?: boolean;
}

export interface WheelPlace {
  /** The pointer is over a field that scrolls by itself. */
  overScroller?: boolean;
  /** The picture item under the pointer, for Alt. */
  picture?: string | null;
  /** The item with a picture fill under the pointer, for Alt. */
  pictureFill?: string | null;
  /** A polygon or star is being drawn. */
  drawingCount?: boolean;
  mac?: boolean | undefined;
  now?: number | undefined;
}

export type WheelAction =
  | { kind: "scroll" }
  | { kind: "crop"; itemId: string; steps: number }
  | { kind: "fillScale"; itemId: string; steps: number }
  | { kind: "count"; delta: number }
  | { kind: "pan"; dx: number; dy: number }
  | { kind: "zoom"; factor: number };

/** Signed steps for the crop zoom: positive zooms in. */
const steps = (e: WheelEvent_): number => {
  const { dx, dy } = normalizeWheel(e);
  const d = Math.abs(dy) >= Math.abs(dx) ? dy : dx;
  return d === 0 ? 0 : (d < 0 ? 1 : -1) * Math.max(1, wheelZoomStrength({ ...e, deltaY: d }, { mac: false }));
};

export function wheelAction(e: WheelEvent_, place: WheelPlace = {}): WheelAction {
  const mod = e.ctrlKey === true || e.metaKey === true;
  if (place.overScroller && !mod) return { kind: "scroll" };
  if (e.altKey && !mod) {
    if (place.picture) return { kind: "crop", itemId: place.picture, steps: steps(e) };
    if (place.pictureFill) return { kind: "fillScale", itemId: place.pictureFill, steps: steps(e) };
  }
  if (place.drawingCount) {
    const { dy, dx } = normalizeWheel(e);
    const d = dy !== 0 ? dy : dx;
    return { kind: "count", delta: d < 0 ? 1 : d > 0 ? -1 : 0 };
  }
  if (e.altKey && !mod) {
    const { dx, dy } = normalizeWheel(e);
    return { kind: "pan", dx: dx !== 0 ? dx : dy, dy: 0 };
  }
  const g = classifyWheel(e, { ...(place.mac !== undefined ? { mac: place.mac } : {}), ...(place.now !== undefined ? { now: place.now } : {}) });
  if (g.kind === "pan") return { kind: "pan", dx: g.dx, dy: g.dy };
  const strength = wheelZoomStrength(e, place.mac !== undefined ? { mac: place.mac } : {});
  return { kind: "zoom", factor: g.dy === 0 ? 1 : wheelFactor(g.dy, strength) };
}
