// The result a node's card shows, and the arrows that browse its results;
// the choice is stored on the node as `pick`. A right click on the shown
// result opens its menu.
import type { MouseEvent } from "react";
import type { BoardEditor } from "../board/editor";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { pickOf, resultsOf, shownResultOf } from "./node";
import { openResultMenu } from "./ResultMenu";
import { resultLook } from "./ResultLook";

export interface NodeResultsProps {
  node: CanvasItem;
  onPatch?: ((id: string, patch: Partial<CanvasItem>) => void) | undefined;
  /** Absent where no result may be acted on. */
  editor?: BoardEditor | undefined;
}

export function NodeResults({ node, onPatch, editor }: NodeResultsProps) {
  const all = resultsOf(node);
  const shown = shownResultOf(node);
  if (!shown) return null;
  const at = pickOf(node);
  const go = (to: number) => onPatch?.(node.id, { pick: to });
  const menu = (e: MouseEvent) => {
    if (!editor) return;
    e.preventDefault();
    e.stopPropagation();
    openResultMenu(editor, node.id, shown.id, { x: e.clientX, y: e.clientY });
  };
  return (
    <div className="cv-gencard__result" data-gen-badge={all.length}>
      <div className="cv-gencard__shown" data-gen-shown={shown.id} onContextMenu={menu}>
        {resultLook(shown)}
      </div>
      {all.length > 1 && (
        <div className="cv-gencard__pager" onPointerDown={(e) => e.stopPropagation()}>
          <button type="button" title={cvText("node.result.prev")} disabled={!onPatch || at === 0} onClick={() => go(at - 1)}>
            ‹
          </button>
          <span data-gen-pos>
            {at + 1}/{all.length}
          </span>
          <button type="button" title={cvText("node.result.next")} disabled={!onPatch || at >= all.length - 1} onClick={() => go(at + 1)}>
            ›
          </button>
        </div>
      )}
    </div>
  );
}
