// An owner header or branch that takes page drags: its own pages go to the
// top level, another owner's pages are handed to onForeign (which asks).
import { useState, type DragEvent } from "react";
import { endPageDrag, isDraggingFromOwner, pageDragInfo } from "./pageDrag";
import { movePageToTop } from "../core/pageOperations";

export interface OwnerDropTarget {
  over: boolean;
  onDragOver(e: DragEvent): void;
  onDragLeave(e: DragEvent): void;
  onDrop(e: DragEvent): void;
}

export function useOwnerDropTarget(kind: string | null, id: string | null, onForeign?: (pageId: string) => void): OwnerDropTarget {
  const [over, setOver] = useState(false);
  const accepts = (): "own" | "foreign" | null => {
    if (!pageDragInfo()) return null;
    if (isDraggingFromOwner(kind, id)) return "own";
    return onForeign ? "foreign" : null;
  };
  return {
    over,
    onDragOver(e) {
      if (!accepts()) return;
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = "move";
      setOver(true);
    },
    onDragLeave() {
      setOver(false);
    },
    onDrop(e) {
      const kindOfDrop = accepts();
      const drag = pageDragInfo();
      setOver(false);
      if (!kindOfDrop || !drag) return;
      e.preventDefault();
      e.stopPropagation();
      endPageDrag();
      if (kindOfDrop === "own") movePageToTop(drag.id);
      else onForeign?.(drag.id);
    },
  };
}
