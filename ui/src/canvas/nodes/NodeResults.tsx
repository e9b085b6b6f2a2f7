// The result a node's card shows (a picture, or a video's length and size),
// the arrows that browse its results, and the buttons of the shown one: a
// picture goes on the board or into the clipboard, a sound on the board or
// into the editor's library. The choice is stored on the node as `pick`. A
// right click on the shown result opens its menu.
import type { MouseEvent, PointerEvent } from "react";
import { resultActions, runResultAction, type ResultAction } from "../runs/resultActions";
import type { BoardEditor } from "../board/editor";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { pickOf, resultsOf, shownResultOf, type GenResult } from "./node";
import { openResultMenu } from "./ResultMenu";
import { resultLook } from "./ResultLook";

export interface NodeResultsProps {
  node: CanvasItem;
  onPatch?: ((id: string, patch: Partial<CanvasItem>) => void) | undefined;
  /** Absent where no result may be acted on. */
  editor?: BoardEditor | undefined;
}

/** What a video result says of itself: its length and size. */
export function videoLine(r: GenResult): string {
  const parts = [typeof r.dur === "number" && r.dur > 0 ? cvText("node.video_secs", r.dur.toFixed(1)) : "", typeof r.w === "number" && r.w > 0 && typeof r.h === "number" && r.h > 0 ? `${r.w} × ${r.h}` : ""];
  return ["▶", ...parts.filter((p) => p !== "")].join(" · ");
}

/** The viewer's own buttons, in their order, of the actions the result's menu offers. */
const BAR: Partial<Record<ResultAction, { label: string; tip: string; sound?: string }>> = {
  toEdit: { label: "res.montage", tip: "res.montage_tip" },
  put: { label: "run.put", tip: "res.put_tip", sound: "res.put_sound_tip" },
  copy: { label: "⧉", tip: "res.copy_tip" },
};
const ORDER: ResultAction[] = ["toEdit", "put", "copy"];

export function viewerActions(r: GenResult, readOnly: boolean, toEditor: boolean): ResultAction[] {
  if (r.kind === "video") return [];
  const offered = resultActions(r, { readOnly, editor: toEditor });
  return ORDER.filter((a) => offered.includes(a));
}

const keep = (e: PointerEvent) => e.stopPropagation();

function ResultBar({ node, shown, editor }: { node: CanvasItem; shown: GenResult; editor: BoardEditor }) {
  const acts = viewerActions(shown, editor.readOnly(), !!editor.handoffs.sendToEdit);
  if (acts.length === 0) return null;
  const sound = shown.kind === "audio";
  return (
    <div className="cv-gencard__resbar" onPointerDown={keep}>
      {acts.map((a) => {
        const look = BAR[a]!;
        return (
          <button key={a} type="button" data-gen-res-act={a} title={cvText(sound && look.sound ? look.sound : look.tip)} onClick={() => runResultAction(a, editor, node, shown)}>
            {a === "copy" ? look.label : cvText(look.label)}
          </button>
        );
      })}
    </div>
  );
}

export function NodeResults({ node, onPatch, editor }: NodeResultsProps) {
  const all = resultsOf(node);
  const shown = shownResultOf(node);
  if (!shown) return null;
  const video = shown.kind === "video";
  const at = pickOf(node);
  const go = (to: number) => onPatch?.(node.id, { pick: to });
  const menu = (e: MouseEvent) => {
    if (!editor) return;
    e.preventDefault();
    e.stopPropagation();
    openResultMenu(editor, node.id, shown.id, { x: e.clientX, y: e.clientY });
  };
  return (
    // The menu answers a right click anywhere on the result, its buttons over the picture included.
    <div className="cv-gencard__result" data-gen-badge={all.length} onContextMenu={menu}>
      <div className={`cv-gencard__shown${video ? " cv-gencard__shown--video" : ""}`} data-gen-shown={shown.id}>
        {video ? videoLine(shown) : resultLook(shown)}
      </div>
      {editor && <ResultBar node={node} shown={shown} editor={editor} />}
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
