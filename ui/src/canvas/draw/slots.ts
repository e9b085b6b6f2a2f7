// Places in the drawing of one item that later parts of the board fill:
// the effects and blend wrapper of an item (shared effect renderer, the
// board's own effects) and the colour corrections over the content of a
// group or frame. Unfilled, the content is drawn as it is.
import type { ReactNode } from "react";
import type { CanvasItem } from "../model/types";

export interface DrawSlots {
  /** Wraps an item in its effects; undefined leaves it unwrapped. */
  effects?: (item: CanvasItem, inner: ReactNode, exportMode: boolean) => ReactNode | undefined;
  /** Wraps the content of a group or frame in its colour corrections. */
  adjust?: (item: CanvasItem, content: ReactNode, exportMode: boolean) => ReactNode | undefined;
}

export const drawSlots: DrawSlots = {};

export function setDrawSlots(next: DrawSlots): void {
  Object.assign(drawSlots, next);
}
