// The board's places for the parts that come later: painting with the brush
// and eraser, pinning comments, and the generation-node menu.
import type { BoardSlots } from "./editor";

export const boardSlots: BoardSlots = {};

export function setBoardSlots(next: BoardSlots): void {
  Object.assign(boardSlots, next);
}
