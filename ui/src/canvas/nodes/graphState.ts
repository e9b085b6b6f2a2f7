// What the graph's gestures show while they run: the wire being drawn, the
// knife's stroke, the node just inserted into a wire, and the open add-node
// menu. One pointer runs one gesture, so one store serves every board.
import { observable } from "../../core/store/observable";
import type { Point } from "../model/types";

export interface GraphUi {
  /** The board (its view key) the state belongs to. */
  board: string | null;
  draft: { a: Point; b: Point } | null;
  knife: Point[] | null;
  /** A node highlighted after it went into a wire. */
  flash: string | null;
  /** The add-node menu at a client point. */
  menu: { x: number; y: number; bx: number; by: number } | null;
}

export const graphUi = observable<GraphUi>({ board: null, draft: null, knife: null, flash: null, menu: null });
