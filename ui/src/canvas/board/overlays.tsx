// What lies over the board in screen pixels: the guides' grab lines, the
// hint of the rotate, scale and grab actions, the shape size menu and form,
// the node-type menu, the preset badge by the pointer, the selection pill
// and the eyedropper's swatch.
import { useState } from "react";
import { useSlice } from "../../core/store/observable";
import { useBoardDoc } from "../draw/BoardLayers";
import { makeCorner, makeSmooth, readNodes } from "../geometry/nodes";
import { presetValue, stampBox, newShape } from "../geometry/drawShape";
import { countOf } from "../geometry/shapes";
import { kindLabel, text } from "../model/readers";
import { rename, updateItem } from "../layers/actions";
import { GROUP_ACCENTS } from "../commands/groupAccents";
import { frameAround } from "../model/tree";
import type { ShapeType } from "../model/types";
import { cvText } from "../texts";
import type { BoardEditor } from "./editor";
import { readUiShapePreset, storeShapePreset } from "./presets";
import { isShapeTool } from "./tools";
import { addItem } from "./transform";
import { toScreen } from "./view";

const GUIDE_HIT_PX = 7;

function GuideLines({ editor, size }: { editor: BoardEditor; size: { w: number; h: number } }) {
  const view = useSlice(editor.viewStore, (v) => v);
  const guides = useBoardDoc(editor).guides ?? [];
  return (
    <>
      {guides.map((g) => {
        const at = toScreen(view, { x: g.v, y: g.v });
        const style =
          g.axis === "x"
            ? { left: at.x - GUIDE_HIT_PX / 2, top: 0, width: GUIDE_HIT_PX, height: size.h, cursor: "ew-resize" }
            : { top: at.y - GUIDE_HIT_PX / 2, left: 0, height: GUIDE_HIT_PX, width: size.w, cursor: "ns-resize" };
        return <div key={g.id} className="cv-guidehit" data-guide={g.id} data-axis={g.axis} style={style} />;
      })}
    </>
  );
}

function ModalHint({ editor }: { editor: BoardEditor }) {
  const modal = useSlice(editor.ui, (s) => s.modal);
  if (!modal) return null;
  const head =
    modal.kind === "rotate"
      ? cvText("modal.rotate", modal.typed !== "" ? modal.typed : Math.round(modal.value * 10) / 10)
      : modal.kind === "scale"
        ? cvText("modal.scale", Math.round(modal.value * 100))
        : cvText("modal.grab");
  return (
    <div className="cv-hint" data-board-ui data-modal-hint={modal.kind}>
      {head} · {cvText(`modal.${modal.kind}_tip`)}
    </div>
  );
}

/** The selection pill: the count and, when all are of one kind, that kind in lower case. */
function SelectionPill({ editor }: { editor: BoardEditor }) {
  const selection = useSlice(editor.ui, (s) => s.selection);
  if (selection.length === 0) return null;
  const items = editor.doc().items;
  const kinds = new Set(selection.map((id) => items.find((i) => i.id === id)?.type).filter(Boolean));
  const kind = kinds.size === 1 ? ` · ${kindLabel([...kinds][0] as string).toLowerCase()}` : "";
  return (
    <div className="cv-pill" data-board-ui data-selection-pill>
      {cvText("pill", selection.length)}
      {kind}
    </div>
  );
}

function PresetBadge({ editor }: { editor: BoardEditor }) {
  const tool = useSlice(editor.ui, (s) => s.tool);
  const gesture = useSlice(editor.ui, (s) => s.gesture);
  const at = useSlice(editor.pointer, (s) => s.at);
  if (!isShapeTool(tool) || !at || gesture) return null;
  const preset = readUiShapePreset(tool);
  if (!preset.on) return null;
  return (
    <div className="cv-badge" data-preset-badge title={cvText("shape.badge_tip")} style={{ left: at.x + 14, top: at.y + 14 }}>
      {preset.w} × {preset.h}
    </div>
  );
}

function ShapeSizeForm({ editor, type, x, y, at }: { editor: BoardEditor; type: ShapeType; x: number; y: number; at: { x: number; y: number } }) {
  const preset = readUiShapePreset(type);
  const [w, setW] = useState(String(preset.w));
  const [h, setH] = useState(String(preset.h));
  const [lock, setLock] = useState(preset.lock);
  const [count, setCount] = useState(String(preset.count));
  const [remember, setRemember] = useState(preset.on);
  const counted = type === "polygon" || type === "star";
  const wv = presetValue(w, preset.w);
  const hv = presetValue(h, preset.h);
  const cv = counted ? presetValue(count, preset.count) : preset.count;
  const ok = wv !== null && hv !== null && cv !== null;
  const values = () => ({ w: Math.round(Math.min(100000, wv!)), h: Math.round(Math.min(100000, hv!)), on: remember, lock, count: countOf(Math.round(cv!)) });
  const close = () => editor.ui.setState({ menu: null });
  const create = () => {
    if (!ok) return;
    const v = values();
    storeShapePreset(type, v);
    const doc = editor.doc();
    const box = stampBox(at, v);
    const shape = { ...newShape(type, editor.newId(), box, editor.shapeStyle(), v.count), parentId: frameAround(box, doc.items)?.id ?? null };
    close();
    if (editor.board.commit({ ...doc, items: addItem(doc.items, shape) })) editor.select([shape.id]);
  };
  const linked = (next: string, which: "w" | "h") => {
    if (which === "w") setW(next);
    else setH(next);
    if (!lock) return;
    const n = presetValue(next, which === "w" ? preset.w : preset.h);
    if (n === null || preset.w <= 0 || preset.h <= 0) return;
    if (which === "w") setH(String(Math.round((n * preset.h) / preset.w)));
    else setW(String(Math.round((n * preset.w) / preset.h)));
  };
  const keys = (e: React.KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Enter") create();
    if (e.key === "Escape") close();
  };
  return (
    <form className="cv-menu cv-sizeform" data-board-ui data-shape-size-form style={{ left: x, top: y }} onSubmit={(e) => (e.preventDefault(), create())} onKeyDown={keys}>
      <div className="cv-sizeform__title">{cvText("shape.size_title", kindLabel(type))}</div>
      <label data-invalid={wv === null ? "" : undefined}>
        {cvText("shape.w")}
        <input autoFocus value={w} onChange={(e) => linked(e.target.value, "w")} data-size-w />
      </label>
      <label data-invalid={hv === null ? "" : undefined}>
        {cvText("shape.h")}
        <input value={h} onChange={(e) => linked(e.target.value, "h")} data-size-h />
      </label>
      <label className="cv-sizeform__check">
        <input type="checkbox" checked={lock} onChange={(e) => setLock(e.target.checked)} />
        {cvText("shape.lock")}
      </label>
      {counted && (
        <label data-invalid={cv === null ? "" : undefined}>
          {cvText(type === "star" ? "shape.rays" : "shape.sides")}
          <input value={count} onChange={(e) => setCount(e.target.value)} />
        </label>
      )}
      <label className="cv-sizeform__check">
        <input
          type="checkbox"
          checked={remember}
          data-size-remember
          onChange={(e) => {
            setRemember(e.target.checked);
            if (ok) storeShapePreset(type, { ...values(), on: e.target.checked });
          }}
        />
        {cvText("shape.remember")}
      </label>
      <button type="submit" disabled={!ok} data-size-create>
        {cvText("shape.create")}
      </button>
    </form>
  );
}

/** The group's name, written when Enter is pressed or the field is left. */
function GroupNameField({ editor, id }: { editor: BoardEditor; id: string }) {
  const item = editor.doc().items.find((i) => i.id === id);
  const [value, setValue] = useState(text(item?.name));
  const write = () => {
    if (value.trim() && value.trim() !== text(item?.name)) rename(editor, id, value);
  };
  return (
    <label className="cv-menu__field">
      <span>{cvText("menu.groupName")}</span>
      <input
        data-menu-field="groupName"
        value={value}
        onChange={(e) => setValue(e.target.value)}
        onBlur={write}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") (write(), editor.ui.setState({ menu: null }));
          if (e.key === "Escape") editor.ui.setState({ menu: null });
        }}
      />
    </label>
  );
}

function GroupColours({ editor, id }: { editor: BoardEditor; id: string }) {
  const current = text(editor.doc().items.find((i) => i.id === id)?.color).toUpperCase();
  return (
    <div className="cv-menu__swatches" data-menu-field="groupColours">
      {GROUP_ACCENTS.map((a) => (
        <button
          key={a.color}
          type="button"
          data-menu-accent={a.color}
          aria-pressed={current === a.color}
          title={cvText(a.word)}
          style={{ background: a.color }}
          onClick={() => {
            editor.ui.setState({ menu: null });
            updateItem(editor, id, { color: a.color });
          }}
        />
      ))}
    </div>
  );
}

function BoardMenu({ editor }: { editor: BoardEditor }) {
  const menu = useSlice(editor.ui, (s) => s.menu);
  const tool = useSlice(editor.ui, (s) => s.tool);
  if (!menu) return null;
  if (menu.kind === "shapeSize") {
    if (!isShapeTool(tool)) return null;
    if (menu.form) return <ShapeSizeForm editor={editor} type={tool} x={menu.x} y={menu.y} at={menu.at} />;
    return (
      <div className="cv-menu" data-board-ui style={{ left: menu.x, top: menu.y }}>
        <button type="button" data-shape-size onClick={() => editor.ui.setState({ menu: { ...menu, form: true } })}>
          {cvText("shape.size")}
        </button>
      </div>
    );
  }
  if (menu.kind === "item") {
    return (
      <div className="cv-menu" data-board-ui data-item-menu={menu.id} style={{ left: menu.x, top: menu.y }}>
        {menu.entries.map((entry, n) =>
          entry === "sep" ? (
            <hr key={`sep${n}`} className="cv-menu__sep" />
          ) : entry === "order" || entry === "mask" ? (
            <div key={entry} className="cv-menu__head">
              {cvText(`menu.${entry}`)}
            </div>
          ) : entry === "groupName" ? (
            <GroupNameField key={entry} editor={editor} id={menu.id} />
          ) : entry === "groupColours" ? (
            <GroupColours key={entry} editor={editor} id={menu.id} />
          ) : (
            <button
              key={entry}
              type="button"
              data-menu-entry={entry}
              disabled={!!menu.off?.[entry]}
              title={menu.off?.[entry]}
              onClick={() => editor.runItemEntry(entry, menu.id)}
            >
              {menu.labels?.[entry] ?? cvText(`menu.${entry}`)}
            </button>
          ),
        )}
      </div>
    );
  }
  if (menu.kind === "boardPage") {
    const choose = (page: string) => {
      editor.ui.setState({ menu: null });
      editor.placeBoardRef(menu.ref, menu.at, page);
    };
    return (
      <div className="cv-menu" data-board-ui data-board-pages style={{ left: menu.x, top: menu.y }}>
        {menu.pages.map((p) => (
          <button key={p.id} type="button" data-board-page={p.id} onClick={() => choose(p.id)}>
            {p.name || cvText("board")}
          </button>
        ))}
      </div>
    );
  }
  const setType = (smooth: boolean) => {
    const doc = editor.doc();
    const path = doc.items.find((i) => i.id === menu.path);
    editor.ui.setState({ menu: null });
    if (!path) return;
    const nodes = smooth ? makeSmooth(readNodes(path.nodes), menu.node, path.closed === true) : makeCorner(readNodes(path.nodes), menu.node);
    editor.board.commit({ ...doc, items: doc.items.map((i) => (i.id === path.id ? { ...i, nodes } : i)) });
  };
  return (
    <div className="cv-menu" data-board-ui style={{ left: menu.x, top: menu.y }}>
      <button type="button" onClick={() => setType(false)}>
        {cvText("node.corner")}
      </button>
      <button type="button" onClick={() => setType(true)}>
        {cvText("node.smooth")}
      </button>
    </div>
  );
}

function DropperSwatch({ editor }: { editor: BoardEditor }) {
  const d = useSlice(editor.ui, (s) => s.dropper);
  if (!d) return null;
  return <div className="cv-dropper" data-dropper style={{ left: d.x + 16, top: d.y + 16, background: d.hex ?? "transparent" }} />;
}

export function BoardOverlays({ editor, size, workspace }: { editor: BoardEditor; size: { w: number; h: number }; workspace: boolean }) {
  return (
    <>
      <GuideLines editor={editor} size={size} />
      <PresetBadge editor={editor} />
      <BoardMenu editor={editor} />
      <DropperSwatch editor={editor} />
      <ModalHint editor={editor} />
      {workspace && !editor.readOnly() && <SelectionPill editor={editor} />}
    </>
  );
}
