// Places in the drawing of one item that later parts of the board fill:
// the effects and blend wrapper of an item (shared effect renderer, the
// board's own effects), the colour corrections over the content of a
// group or frame, and the adjustment layers among a container's children.
// Unfilled, the content is drawn as it is.
import type { ReactNode } from "react";
import type { CanvasItem } from "../model/types";
import type { BoardEditor } from "../board/editor";

/** Where an item is drawn: the corner of the frame it is drawn inside, and the board's items. */
export interface DrawAt {
  ox: number;
  oy: number;
  items: readonly CanvasItem[];
  exportMode: boolean;
}

/** What a node card sees of its board: the items, the project the board belongs to and the editor that runs nodes. */
export interface CardAt {
  items: readonly CanvasItem[];
  projectId: string | null;
  /** Absent where nothing may be run. */
  editor: BoardEditor | undefined;
}

export interface DrawSlots {
  /** Wraps an item in its effects; undefined leaves it unwrapped. */
  effects?: (item: CanvasItem, inner: ReactNode, at: DrawAt) => ReactNode | undefined;
  /** Wraps the content of a group or frame in its colour corrections. */
  adjust?: (item: CanvasItem, content: ReactNode, at: DrawAt) => ReactNode | undefined;
  /** A container's children in stacking order, each drawn; adjustment layers apply to those before them. */
  stack?: (children: readonly CanvasItem[], drawn: ReactNode[], at: DrawAt) => ReactNode[];
  /** Drawn over the items in board units (the generation graph's wires and ports). */
  world?: (at: { items: readonly CanvasItem[]; readOnly: boolean; board: string }) => ReactNode;
  /** The card of a generation node; `onPatch` and `at.editor` are absent where nothing may be written or run. */
  card?: (item: CanvasItem, onPatch: ((id: string, patch: Partial<CanvasItem>) => void) | undefined, at: CardAt) => ReactNode;
}

export const drawSlots: DrawSlots = {};

export function setDrawSlots(next: DrawSlots): void {
  Object.assign(drawSlots, next);
}
