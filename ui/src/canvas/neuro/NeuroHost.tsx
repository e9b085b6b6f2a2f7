// The AI edit panel on a board item: the model, the target rule, the
// references kept on the item and the run, fed into the assistant's panel.
import { useState, type ReactNode } from "react";
import { editParams, itemUnder, NeuroPanel, panelPrompt, panelQuality, pictureFamily, qualityMemo, type NeuroRefs } from "../../assistant";
import { getUiPrefs } from "../../core/settings/ui";
import { useSlice } from "../../core/store/observable";
import type { BoardEditor } from "../board/editor";
import { useNaturalSize } from "../draw/useSrc";
import { genfillInForce, masksOf } from "../masks/records";
import { regionProblem } from "../masks/region";
import { itemBounds } from "../model/tree";
import { Section } from "../inspector/fields";
import { cvText } from "../texts";
import type { CanvasItem } from "../model/types";
import { runClient } from "../runs/runner";
import { editStates, runEdit, stopEdit, type EditBoard } from "./edit";
import { editModel, editRefLimit, FAMILY } from "./model";
import { addRef, editTarget, readEditRefs, refPick, refStates, type EditRef } from "./target";


export function editorEditBoard(editor: BoardEditor): EditBoard {
  return {
    items: () => editor.doc().items,
    commit: (items) => editor.board.commit({ ...editor.doc(), items }),
    get projectId() {
      return editor.imports.projectId;
    },
  };
}

function refModel(editor: BoardEditor, item: CanvasItem, items: readonly CanvasItem[], limit: number): NeuroRefs {
  const listed = readEditRefs(item.neuroRefs);
  const states = refStates(listed, item, items, limit);
  const write = (next: EditRef[]) => editor.patchItem(item.id, { neuroRefs: next });
  const list = listed.map((r, i) => {
    const src = items.find((x) => x.id === r.itemId)?.src;
    return { ...r, src: typeof src === "string" ? src : null, gone: states[i] === "gone", over: states[i] === "over" };
  });
  return {
    list,
    max: limit,
    canAdd: list.length < limit,
    going: states.filter((s) => s === "going").length,
    goneCount: states.filter((s) => s === "gone").length,
    tagRefs: [{ name: null }, ...list.map((r) => ({ name: r.name, off: r.gone || r.over, src: r.src }))],
    onMove: (from, to) => {
      const next = [...listed];
      const [moved] = next.splice(from, 1);
      if (moved) next.splice(to, 0, moved);
      write(next);
    },
    onShow: (itemId) => editor.select([itemId]),
    onRename: (id, name) => write(listed.map((r) => (r.id === id ? { ...r, name } : r))),
    onRemove: (id) => write(listed.filter((r) => r.id !== id)),
    onAdd: (itemId) => {
      const now = editor.doc().items;
      const self = now.find((i) => i.id === item.id);
      const picture = now.find((i) => i.id === itemId);
      const current = readEditRefs(self?.neuroRefs);
      if (self && picture && refPick(itemId, self, now, current)) editor.patchItem(item.id, { neuroRefs: addRef(current, picture, limit, editor.newId) });
    },
    pick: (x, y) => refPick(itemUnder(x, y), item, editor.doc().items, listed),
    // The picture under the whip is lit as the pointer's hover is.
    onHover: (itemId) => editor.ui.setState({ hover: itemId }),
  };
}

export function NeuroHost({ editor, item }: { editor: BoardEditor; item: CanvasItem }) {
  const model = editModel();
  const busy = useSlice(editStates, (s) => s.busy[item.id] === true);
  const error = useSlice(editStates, (s) => s.error[item.id] ?? null);
  const [quality, setQuality] = useState(() => panelQuality(item.id, item.neuro, getUiPrefs().neuroQuality));
  const natural = useNaturalSize(item.type === "img" ? item.src : null);
  const [open, setOpen] = useState(true);
  if (!model || editor.readOnly()) return null;
  const items = editor.doc().items;
  const bounds = itemBounds(item, items);
  // A picture is sized by its pixels once they are known, a group or frame by its bounds.
  const side = natural ?? { w: Math.round(bounds.w), h: Math.round(bounds.h) };
  const params = editParams(side.w, side.h, quality);
  const limit = editRefLimit();
  const fill = item.type === "img" && masksOf(item).some(genfillInForce);
  const family = pictureFamily(FAMILY);
  const run = (prompt: string, q: string | null) =>
    void runEdit(editorEditBoard(editor), runClient(), { targetId: item.id, providerId: model.id, family: FAMILY, params: editParams(side.w, side.h, q), prompt, refLimit: limit });
  return (
    <Section id="neuro" title={cvText("neuro.group")} open={open} onToggle={() => setOpen(!open)}>
    <NeuroPanel
      params={params}
      box={item.type === "img" ? null : { w: Math.round(bounds.w), h: Math.round(bounds.h) }}
      busy={busy}
      error={error}
      onRun={run}
      onStop={() => void stopEdit(runClient(), item.id)}
      qualities={family?.quality ? ["low", "medium", "high"] : []}
      quality={params.quality}
      onQuality={(q) => {
        qualityMemo.set(item.id, q);
        setQuality(q);
      }}
      memoPrompt={panelPrompt(item.id, item.neuro)}
      fill={fill}
      fillWhy={fill ? regionProblem(item, bounds) : null}
      itemId={item.id}
      refs={refModel(editor, item, items, limit)}
    />
    </Section>
  );
}

/** The inspector's AI edit section: only for the one selected target. */
export function neuroSlot(editor: BoardEditor, item: CanvasItem): ReactNode | null {
  const target = editTarget(editor.doc().items, editor.ui.getState().selection);
  return target && target.id === item.id ? <NeuroHost key={item.id} editor={editor} item={item} /> : null;
}
