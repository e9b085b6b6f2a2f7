// Sections of the inspector that other parts of the board fill: the
// export, the review link, and the generation panels and AI edits.
import type { ReactNode } from "react";
import type { BoardEditor } from "../board/editor";
import type { CanvasItem } from "../model/types";

export interface InspectorSlots {
  /** The export section of the given items. */
  export?: (editor: BoardEditor, items: readonly CanvasItem[]) => ReactNode;
  /** The review section of an item sent to review; null when the review area does not know it. */
  review?: (editor: BoardEditor, item: CanvasItem) => { title: string; body: ReactNode } | null;
  /** The generation node, generative fill, AI-edit and world panels, by section key. */
  gen?: (editor: BoardEditor, item: CanvasItem, key: "genNode" | "nodeGroup" | "genfill" | "neuro" | "worldlabs") => ReactNode | null;
}

export const inspectorSlots: InspectorSlots = {};

export function setInspectorSlots(next: InspectorSlots): void {
  Object.assign(inspectorSlots, next);
}
