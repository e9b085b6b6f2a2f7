// The hand-off of the board's drawing to the render engine. Filled in below.
import type { ReactNode } from "react";
import type { CanvasItem } from "../model/types";
import type { BoardEditor } from "../board/editor";
import type { EditorUi } from "../board/editorState";

export interface HandOff {
  hidden: ReadonlySet<string>;
  /** The picture of each run, by the id of the run's first item. */
  pictures: ReadonlyMap<string, ReactNode>;
}

const NONE: HandOff = { hidden: new Set(), pictures: new Map() };

export function useEngineHandOff(_editor: BoardEditor, _items: readonly CanvasItem[], _drawn: ReadonlySet<string> | null, _size: { w: number; h: number }, _ui: EditorUi): HandOff {
  return NONE;
}

export const engineRuns = (h: HandOff, _tops: readonly CanvasItem[]): ReadonlyMap<string, ReactNode> => h.pictures;
