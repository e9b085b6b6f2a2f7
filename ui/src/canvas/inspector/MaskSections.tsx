// Mask relations: a mask item's mode and release, and the mask items an
// item lies under.
import type { BoardEditor } from "../board/editor";
import { releaseMasks, unlinkMask } from "../masks/commands";
import { displayName } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { editItem } from "./edit";

const MODES = [
  ["intersect", "insp.mask_intersect"],
  ["subtract", "insp.mask_subtract"],
  ["restore", "insp.mask_restore"],
] as const;

function commitItems(editor: BoardEditor, items: CanvasItem[]): void {
  if (editor.readOnly()) return editor.warnReadOnly();
  editor.board.commit({ ...editor.doc(), items });
}

function Modes({ editor, mask }: { editor: BoardEditor; mask: CanvasItem }) {
  const mode = mask.maskMode ?? "intersect";
  return (
    <div className="cv-seg">
      {MODES.map(([m, label]) => (
        <button key={m} type="button" className={mode === m ? "cv-seg--on" : ""} onClick={() => editItem(editor, mask.id, { maskMode: m })}>
          {cvText(label)}
        </button>
      ))}
    </div>
  );
}

export function MaskSection({ editor, item }: { editor: BoardEditor; item: CanvasItem }) {
  return (
    <div className="cv-line">
      <Modes editor={editor} mask={item} />
      <button type="button" title={cvText("insp.mask_release_all")} onClick={() => commitItems(editor, releaseMasks(editor.doc().items, [item.id]))}>
        {cvText("insp.mask_release")}
      </button>
    </div>
  );
}

export function MaskedSection({ editor, item }: { editor: BoardEditor; item: CanvasItem }) {
  const items = editor.doc().items;
  const masks = (item.maskIds ?? []).map((id) => items.find((i) => i.id === id)).filter((m): m is CanvasItem => !!m);
  return (
    <>
      {masks.map((m) => (
        <div key={m.id} className="cv-maskrel">
          <div className="cv-line">
            <b className="cv-line__label">{displayName(m)}</b>
            <button type="button" title={cvText("insp.mask_release_one")} onClick={() => commitItems(editor, unlinkMask(editor.doc().items, item.id, m.id))}>
              {cvText("insp.mask_release")}
            </button>
          </div>
          <Modes editor={editor} mask={m} />
        </div>
      ))}
    </>
  );
}
