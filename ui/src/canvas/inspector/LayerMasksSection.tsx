// An item's own vector masks in the order they combine: a row per mask
// with its colour, name, summary, switch and delete, dragged by its grip
// to reorder; the open row edits mode, feather, expansion and roundness.
import { useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import type { BoardEditor } from "../board/editor";
import { EXPAND_MAX, FEATHER_MAX, ROUND_MAX, maskSummary, modeAllowed, modeLabel, moveMask, patchMask, removeMask, renameMask, type MaskPatch } from "../masks/maskList";
import { maskColor, maskName, masksOf } from "../masks/records";
import { MASK_MODES, type CanvasItem, type ItemMask } from "../model/types";
import { cvText } from "../texts";
import { editItem } from "./edit";
import { NumberField, gestureOf } from "./fields";

const storedList = (item: CanvasItem | undefined): readonly unknown[] => (item && Array.isArray(item.masks) ? item.masks : []);

export function LayerMasksSection({ editor, item }: { editor: BoardEditor; item: CanvasItem }) {
  const [openId, setOpenId] = useState<string | null>(null);
  const current = () => storedList(editor.doc().items.find((i) => i.id === item.id));
  const set = (next: readonly unknown[], from: readonly unknown[]) => {
    if (next !== from) editItem(editor, item.id, { masks: next.length ? [...next] : undefined });
  };
  const edit = (change: (list: readonly unknown[]) => readonly unknown[]) => {
    const list = current();
    set(change(list), list);
  };
  const grip = (from: number) => (e: ReactPointerEvent) => {
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointerup", up, true);
      const over = document.elementFromPoint(ev.clientX, ev.clientY)?.closest<HTMLElement>("[data-mask-index]")?.dataset.maskIndex;
      if (over !== undefined) edit((list) => moveMask(list, from, Number(over)));
    };
    e.preventDefault();
    window.addEventListener("pointerup", up, true);
  };
  return (
    <>
      {masksOf(item).map((m, i) => (
        <LayerMaskRow key={m.id} editor={editor} mask={m} index={i} open={openId === m.id} onOpen={() => setOpenId(openId === m.id ? null : m.id)} edit={edit} onGrip={grip(i)} />
      ))}
      <div className="cv-insp__note" data-masks-order>
        {cvText("insp.masks_order")}
      </div>
      <div className="cv-insp__note">{cvText(item.type === "adjust" ? "insp.masks_note" : "insp.masks_clip")}</div>
    </>
  );
}

interface RowProps {
  editor: BoardEditor;
  mask: ItemMask;
  index: number;
  open: boolean;
  onOpen(): void;
  edit(change: (list: readonly unknown[]) => readonly unknown[]): void;
  onGrip(e: ReactPointerEvent): void;
}

function LayerMaskRow({ editor, mask, index, open, onOpen, edit, onGrip }: RowProps) {
  const patch = (p: MaskPatch) => edit((list) => patchMask(list, index, p));
  return (
    <div className={`cv-fxrow${open ? " cv-fxrow--open" : ""}${mask.on ? "" : " cv-fxrow--off"}`} data-layer-mask={mask.id} data-mask-index={index}>
      <div className="cv-fxrow__head">
        <span className="cv-sec__grip" data-mask-grip onPointerDown={onGrip}>
          ⋮
        </span>
        <span className="cv-row__dot" style={{ background: maskColor(mask, index) }} />
        <MaskName mask={mask} index={index} onOpen={onOpen} onRename={(name) => edit((list) => renameMask(list, index, name))} />
        <span className="cv-insp__dim" data-mask-summary>
          {maskSummary(mask)}
        </span>
        <input type="checkbox" checked={mask.on} data-mask-on title={cvText(mask.on ? "layers.mask_off" : "layers.mask_on")} onChange={(e) => patch({ on: e.target.checked })} />
        <button type="button" className="cv-fxrow__del" data-mask-delete title={cvText("layers.mask_delete")} onClick={() => edit((list) => removeMask(list, index))}>
          ✕
        </button>
      </div>
      {open && <MaskDetails editor={editor} mask={mask} patch={patch} />}
    </div>
  );
}

/** The name, which a double click turns into an entry: Enter or leaving keeps, Escape cancels. */
function MaskName({ mask, index, onOpen, onRename }: { mask: ItemMask; index: number; onOpen(): void; onRename(name: string): void }) {
  const [typing, setTyping] = useState<string | null>(null);
  const live = useRef(false);
  const finish = (keep: boolean, text: string) => {
    if (!live.current) return;
    live.current = false;
    setTyping(null);
    if (keep && text.trim() !== (mask.name ?? "")) onRename(text);
  };
  const key = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === "Enter") finish(true, e.currentTarget.value);
    else if (e.key === "Escape") finish(false, "");
  };
  if (typing !== null)
    return <input className="cv-fxrow__name" data-mask-name-input autoFocus value={typing} onChange={(e) => setTyping(e.target.value)} onKeyDown={key} onBlur={(e) => finish(true, e.currentTarget.value)} />;
  const start = () => {
    live.current = true;
    setTyping(mask.name ?? "");
  };
  return (
    <button type="button" className="cv-fxrow__name" data-mask-name title={cvText("insp.mask_rename")} onClick={onOpen} onDoubleClick={start}>
      {maskName(mask, index)}
    </button>
  );
}

function MaskDetails({ editor, mask, patch }: { editor: BoardEditor; mask: ItemMask; patch(p: MaskPatch): void }) {
  const drag = gestureOf(editor);
  return (
    <div className="cv-fxrow__body" data-mask-details>
      <div className="cv-insp__dim">{cvText("insp.mask_mode")}</div>
      <div className="cv-seg">
        {MASK_MODES.map((mode) => {
          const allowed = modeAllowed(mask, mode);
          return (
            <button key={mode} type="button" data-mask-mode={mode} className={mask.mode === mode ? "cv-seg--on" : ""} disabled={!allowed} title={allowed ? undefined : cvText("insp.mask_closed_only")} onClick={() => patch({ mode })}>
              {modeLabel(mode)}
            </button>
          );
        })}
      </div>
      {mask.open && <div className="cv-insp__note">{cvText("insp.mask_closed_only")}</div>}
      <div className="cv-insp__dim" data-mask-nodes>
        {cvText("insp.mask_nodes", mask.nodes.length)}
      </div>
      <NumberField label={cvText("insp.mask_feather")} field="mask-feather" value={mask.feather} lo={0} hi={FEATHER_MAX} step={1} decimals={1} unit="px" dflt={0} onChange={(v) => patch({ feather: v })} onDrag={drag} />
      <NumberField label={cvText("insp.mask_expand")} field="mask-expand" value={mask.expand} lo={-EXPAND_MAX} hi={EXPAND_MAX} dflt={0} onChange={(v) => patch({ expand: v })} onDrag={drag} />
      {mask.kind !== "ellipse" && <NumberField label={cvText("insp.mask_round")} field="mask-round" value={mask.round} lo={0} hi={ROUND_MAX} dflt={0} onChange={(v) => patch({ round: v })} onDrag={drag} />}
    </div>
  );
}
