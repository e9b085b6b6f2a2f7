// The inputs of a node on its card: each chip says its number and what comes
// in, and its "✕" cuts that link. An input that will not reach the model is
// dimmed, with the reason as its tooltip.
import type { PointerEvent } from "react";
import { setById } from "../../assistant";
import type { KestrixDocument } from "../../core/model/types";
import { appStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import type { BoardEditor } from "../board/editor";
import { displayName } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { nodeCatalogue, type NodeCatalogue } from "./catalogue";
import { cutWires } from "./gestures";
import { indexOf, modelLabel } from "./inputs";
import { isNode, kindOf } from "./node";
import { elementsNodeOf } from "./tagContext";
import { refusalText } from "./validate";
import { wiredInputs } from "./wires";

const keep = (e: PointerEvent) => e.stopPropagation();

/** What a chip calls its input: the text node's kind, the element set, else the item's own label. */
export function chipLabel(item: CanvasItem, cat: NodeCatalogue, doc: KestrixDocument | null): string {
  if (!isNode(item)) return displayName(item);
  const kind = kindOf(item);
  if (kind === "enhance") return cvText("node.chip.enh");
  if (kind === "prompt" || kind === "skill" || kind === "doc") return cvText("node.chip.prompt");
  if (kind === "elements") {
    const own = elementsNodeOf(item);
    const set = doc ? setById(doc, own.active ?? own.sets?.[0] ?? "") : null;
    return set?.name ? `${cvText("node.chip.el")} · ${set.name}` : cvText("node.chip.el");
  }
  return kind === "model" ? modelLabel(item, cat, displayName(item)) : displayName(item);
}

export interface Chip {
  id: string;
  n: number;
  label: string;
  /** Why it does not reach the model; null when it does. */
  dim: string | null;
}

export function inputChips(node: CanvasItem, items: readonly CanvasItem[], cat: NodeCatalogue, doc: KestrixDocument | null): Chip[] {
  return wiredInputs(node, indexOf(items), cat).map((w) => ({ id: w.item.id, n: w.slot + 1, label: chipLabel(w.item, cat, doc), dim: w.dead ? refusalText(w.dead) : null }));
}

export function InputChips({ node, items, editor }: { node: CanvasItem; items: readonly CanvasItem[]; editor?: BoardEditor | undefined }) {
  const doc = useSlice(appStore, (s) => s.data);
  const chips = inputChips(node, items, nodeCatalogue(), doc);
  if (chips.length === 0) return null;
  const cut = (from: string) => {
    if (!editor) return;
    const now = editor.doc();
    editor.board.commit({ ...now, items: cutWires(now.items, [`${from}>${node.id}`]) });
  };
  const writable = !!editor && !editor.readOnly();
  return (
    <div className="cv-gencard__chips" data-gen-chips onPointerDown={keep}>
      {chips.map((c) => (
        <span key={c.id} className={`cv-gencard__chip${c.dim ? " is-dim" : ""}`} data-gen-chip={c.id} data-gen-chip-dim={c.dim ? "" : undefined} title={c.dim ?? undefined}>
          <b>{c.n}</b>
          <span className="cv-gencard__chipname">{c.label}</span>
          {writable && (
            <button type="button" title={cvText("node.chip.cut")} data-gen-chip-cut onClick={() => cut(c.id)}>
              ✕
            </button>
          )}
        </span>
      ))}
    </div>
  );
}
