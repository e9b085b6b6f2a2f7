// The layers panel: the board's item tree (or the matches of a search),
// with selection, inline renaming, hiding and locking, the row menu,
// reordering by dragging rows, the vector masks under their item, the
// mask-health line and adding adjustment layers.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { isLibraryRef } from "../../core/media/refs";
import { useSlice } from "../../core/store/observable";
import { confirmDialog, WindowedList, type WindowedListHandle } from "../../frame";
import type { BoardEditor } from "../board/editor";
import { useBoardDoc } from "../draw/BoardLayers";
import { maskColor, maskName, masksOf } from "../masks/records";
import { orphanNotice, removeBrokenMasks } from "../masks/commands";
import { orphanMasks } from "../model/maskHealth";
import { displayName } from "../model/readers";
import { ancestors, byId } from "../model/tree";
import type { CanvasItem, ItemMask } from "../model/types";
import { cvText } from "../texts";
import { addAdjustment, dropOn, duplicate, group, remove, updateItem, rename, toggleHidden, toggleLocked, ungroup } from "./actions";
import { searchRows, shownKey, treeRows, withBoardRows, type Place, type Row } from "./outline";
import { followRowDrag, type RowDrag } from "./rowDrag";
import { boardItems } from "../model/boardResolver";
import { appStore } from "../../core/store/appStore";

interface Menu {
  id: string;
  x: number;
  y: number;
}

/** A line of the panel: an item's row, or one of its vector masks under it. */
interface Line {
  row: Row;
  mask?: { mask: ItemMask; index: number };
}

// Every line is a row of canvas.css's height, so a board of any size draws only a screenful of them.
const LINE_PX = 24;
function panelLines(rows: readonly Row[]): Line[] {
  const out: Line[] = [];
  for (const row of rows) {
    out.push({ row });
    if (!row.shown) masksOf(row.item).forEach((mask, index) => out.push({ row, mask: { mask, index } }));
  }
  return out;
}

const ICON: Record<string, string> = { frame: "▢", group: "▤", rect: "■", ellipse: "●", line: "╱", arrow: "➚", polygon: "⬢", star: "★", path: "✎", stroke: "〰", text: "T", sticker: "▧", img: "▨", paint: "🖌", video: "▶", localvideo: "▶", audio: "♪", doc: "▤", board: "⧉", adjust: "◑", gen: "◆" };

export function Outliner({ editor }: { editor: BoardEditor }) {
  const doc = useBoardDoc(editor);
  const selection = useSlice(editor.ui, (s) => s.selection);
  const [query, setQuery] = useState("");
  const [collapsed, setCollapsed] = useState<Set<string>>(() => new Set());
  const [naming, setNaming] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [drag, setDrag] = useState<RowDrag | null>(null);
  const readOnly = editor.readOnly();
  const items = doc.items;
  // A space's boards list the canvases they show, which live in the main document.
  const mainDoc = useSlice(appStore, (s) => s.data);
  const rows = useMemo(
    () => (query.trim() ? searchRows(items, query) : withBoardRows(treeRows(items, collapsed), (b) => boardItems(editor.boards?.resolve(b) ?? null), collapsed)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [items, query, collapsed, mainDoc],
  );
  const lines = useMemo(() => panelLines(rows), [rows]);
  const list = useRef<WindowedListHandle>(null);
  // A row the panel must bring into view once the rows are laid out again (a rename, a reveal).
  const [scrollTo, setScrollTo] = useState<string | null>(null);
  useEffect(() => {
    if (scrollTo === null) return;
    setScrollTo(null);
    list.current?.scrollToIndex(lines.findIndex((l) => !l.mask && !l.row.shown && l.row.item.id === scrollTo));
  }, [scrollTo, lines]);
  // Only the lines in view exist: an item selected on the board brings its row into view.
  useEffect(() => {
    if (selection.length > 0) setScrollTo(selection[0]!);
  }, [selection]);
  const chosen = new Set(selection);
  const index = useMemo(() => byId(items), [items]);
  // The item menu's rename opens the row's field, unfolding the groups above it.
  const renameLayer = useSlice(editor.ui, (s) => s.renameLayer);
  useEffect(() => {
    if (!renameLayer) return;
    editor.ui.setState({ renameLayer: null });
    const it = index.get(renameLayer);
    if (!it || readOnly) return;
    setQuery("");
    setCollapsed((was) => {
      const open = new Set(was);
      for (const a of ancestors(it, items, index)) open.delete(a.id);
      return open;
    });
    setNaming(renameLayer);
    setScrollTo(renameLayer);
  }, [renameLayer, editor, index, items, readOnly]);
  const hiddenSelected = !query.trim() && selection.some((id) => {
    const it = index.get(id);
    return !!it && ancestors(it, items, index).some((a) => collapsed.has(a.id));
  });
  const health = orphanNotice(items);

  const click = (id: string, shift: boolean) => {
    if (shift) editor.select(chosen.has(id) ? selection.filter((s) => s !== id) : [...selection, id]);
    else editor.select([id]);
    document.querySelector<HTMLElement>(`[data-canvas="${CSS.escape(editor.viewKey)}"]`)?.focus({ preventScroll: true });
  };
  const fold = (key: string) => {
    const next = new Set(collapsed);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setCollapsed(next);
  };
  const reveal = () => {
    const open = new Set(collapsed);
    for (const id of selection) {
      const it = index.get(id);
      if (it) for (const a of ancestors(it, items, index)) open.delete(a.id);
    }
    setCollapsed(open);
    if (selection.length > 0) setScrollTo(selection[0]!);
  };
  const listKey = (e: KeyboardEvent) => {
    if (e.key === "." && !(e.target instanceof HTMLInputElement)) (reveal(), e.preventDefault());
  };

  // The drag reads the items and the editor of the latest drawing, whenever it ends.
  const live = useRef({ index, editor });
  live.current = { index, editor };
  const dragEnd = useRef<(() => void) | null>(null);
  useEffect(() => () => dragEnd.current?.(), []);
  const down = (e: ReactPointerEvent, id: string) => {
    if (e.button !== 0 || readOnly || naming) return;
    dragEnd.current?.();
    dragEnd.current = followRowDrag(id, e.clientX, e.clientY, {
      scroller: (e.currentTarget as HTMLElement).closest<HTMLElement>("[data-layer-rows]"),
      item: (i) => live.current.index.get(i),
      show: (d) => {
        if (d === null) dragEnd.current = null;
        setDrag(d);
      },
      click: (shift) => click(id, shift),
      drop: (dragged, target) => dropOn(live.current.editor, dragged, target.id, target.place),
    });
  };

  const menuEntries = (id: string): [string, () => void][] => {
    const it = index.get(id);
    if (!it) return [];
    const sel = chosen.has(id) ? selection : [id];
    const out: [string, () => void][] = [
      [cvText(it.hidden ? "layers.show" : "layers.hide"), () => toggleHidden(editor, id)],
      [cvText(it.locked ? "layers.unlock" : "layers.lock"), () => toggleLocked(editor, id)],
    ];
    if (it.type === "group") out.push([cvText("layers.ungroup"), () => ungroup(editor, id)]);
    out.push([sel.length > 1 ? cvText("layers.group_n", sel.length) : cvText("layers.group"), () => group(editor, sel)]);
    out.push([cvText("layers.adjust_above"), () => addAdjustment(editor, id)]);
    const withRows = (name: "copy" | "cut") => () => {
      editor.select(sel);
      editor.command(name);
    };
    out.push([cvText("menu.copy"), withRows("copy")], [cvText("menu.cut"), withRows("cut")], [cvText("menu.paste"), () => editor.command("pasteInternal")]);
    out.push([cvText("layers.duplicate"), () => duplicate(editor, sel)]);
    out.push([cvText("layers.delete"), () => remove(editor, sel)]);
    return out;
  };

  return (
    <aside className="cv-outliner" data-board-ui data-outliner onPointerDown={(e) => e.stopPropagation()} onKeyDown={listKey} tabIndex={-1}>
      <div className="cv-outliner__head">
        <span className="cv-outliner__title">{cvText("layers.title")}</span>
        {!readOnly && (
          <button type="button" className="cv-outliner__add" data-add-adjust onClick={() => addAdjustment(editor, selection.length === 1 ? selection[0]! : null)}>
            {cvText("layers.add_adjust")}
          </button>
        )}
      </div>
      {editor.pages && !readOnly && (
        <div className="cv-outliner__pages">
          <button type="button" data-add-canvas onClick={() => editor.pages?.add()}>
            {cvText("layers.add_canvas")}
          </button>
          {editor.pages.remove && (
            <button
              type="button"
              data-delete-canvas
              onClick={() =>
                void confirmDialog({ title: cvText("layers.delete_canvas_q"), message: cvText("layers.delete_canvas_note"), confirmLabel: cvText("layers.delete_canvas"), tone: "danger" }).then((ok) => ok && editor.pages?.remove?.())
              }
            >
              {cvText("layers.delete_canvas")}
            </button>
          )}
        </div>
      )}
      <WindowedList
        ref={list}
        className="cv-outliner__rows"
        data-layer-rows
        count={lines.length}
        rowHeight={LINE_PX}
        head={
          <div className="cv-outliner__find">
            <input
              className="cv-outliner__search"
              placeholder={cvText("layers.search")}
              value={query}
              data-layer-search
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Escape") (setQuery(""), e.stopPropagation());
              }}
            />
            {health && (
              <div className="cv-outliner__health" data-mask-health>
                {health}{" "}
                <button type="button" onClick={() => editor.select(orphanMasks(items).map((i) => i.id))}>
                  {cvText("layers.health_show")}
                </button>{" "}
                {!readOnly && (
                  <button
                    type="button"
                    onClick={() => {
                      const out = removeBrokenMasks(items);
                      if ("items" in out) editor.board.commit({ ...editor.doc(), items: out.items });
                      if ("message" in out && out.message) editor.warn(out.message);
                    }}
                  >
                    {cvText("layers.health_remove")}
                  </button>
                )}
              </div>
            )}
            {hiddenSelected && <div className="cv-outliner__hint">{cvText("layers.collapsed_hint")}</div>}
          </div>
        }
        renderRow={(i) => {
          const { row, mask } = lines[i]!;
          if (mask) return <MaskRow key={`${row.item.id}\u0000${mask.mask.id}`} editor={editor} item={row.item} mask={mask.mask} index={mask.index} depth={row.depth + 1} />;
          if (row.shown) return <ShownRow key={shownKey(row.shown, row.item.id)} row={row} collapsed={collapsed.has(shownKey(row.shown, row.item.id))} onFold={() => fold(shownKey(row.shown!, row.item.id))} />;
          return (
            <LayerRow
              key={row.item.id}
              row={row}
              editor={editor}
              selected={chosen.has(row.item.id)}
              collapsed={collapsed.has(row.item.id)}
              naming={naming === row.item.id}
              drop={drag?.on && drag.target?.id === row.item.id ? drag.target.place : null}
              dragging={!!drag?.on && drag.id === row.item.id}
              onFold={() => fold(row.item.id)}
              onName={(v) => {
                setNaming(null);
                if (v !== null) rename(editor, row.item.id, v);
              }}
              onStartName={() => !readOnly && setNaming(row.item.id)}
              onDown={(e) => down(e, row.item.id)}
              onMenu={(x, y) => {
                if (!chosen.has(row.item.id)) editor.select([row.item.id]);
                setMenu({ id: row.item.id, x, y });
              }}
            />
          );
        }}
        after={
          <>
            {items.length === 0 && <div className="cv-outliner__empty">{cvText("layers.empty")}</div>}
            {items.length > 0 && rows.length === 0 && <div className="cv-outliner__empty">{cvText("layers.none_found")}</div>}
          </>
        }
      />
      {menu && !readOnly && (
        <div className="cv-outliner__menuback" onPointerDown={() => setMenu(null)}>
          <div className="cv-menu cv-outliner__menu" data-row-menu style={{ left: menu.x, top: menu.y }} onPointerDown={(e) => e.stopPropagation()}>
            {menuEntries(menu.id).map(([label, run]) => (
              <button
                key={label}
                type="button"
                className="cv-menu__item"
                onClick={() => {
                  setMenu(null);
                  run();
                }}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
      )}
    </aside>
  );
}

interface RowProps {
  row: Row;
  editor: BoardEditor;
  selected: boolean;
  collapsed: boolean;
  naming: boolean;
  drop: Place | null;
  dragging: boolean;
  onFold(): void;
  onName(v: string | null): void;
  onStartName(): void;
  onDown(e: ReactPointerEvent): void;
  onMenu(x: number, y: number): void;
}

function badges(item: CanvasItem): { text: string; tip: string }[] {
  const out: { text: string; tip: string }[] = [];
  if (item.mask === true) out.push({ text: cvText("layers.mask_badge"), tip: cvText("layers.mask_badge") });
  if (Array.isArray(item.maskIds) && item.maskIds.length > 0) out.push({ text: "◐", tip: cvText("layers.masked_badge") });
  if (item.type === "img" && isLibraryRef(item.src)) out.push({ text: "⛓", tip: cvText("layers.linked_badge") });
  if (item.type === "gen") out.push({ text: "◆", tip: cvText("layers.node_badge") });
  return out;
}

function LayerRow(p: RowProps) {
  const { item, depth, parent } = p.row;
  const readOnly = p.editor.readOnly();
  const box = useRef<HTMLDivElement>(null);
  return (
      <div
        ref={box}
        className={`cv-row${p.selected ? " cv-row--sel" : ""}${item.hidden ? " cv-row--hidden" : ""}${p.dragging ? " cv-row--dragging" : ""}${p.drop ? ` cv-row--drop-${p.drop}` : ""}`}
        data-row={item.id}
        data-rowkind={item.type}
        style={{ paddingLeft: 6 + depth * 14 }}
        title={cvText("layers.rename")}
        onPointerDown={p.onDown}
        onDoubleClick={p.onStartName}
        onContextMenu={(e) => {
          e.preventDefault();
          const r = box.current!.closest(".cv-outliner")!.getBoundingClientRect();
          p.onMenu(e.clientX - r.left, e.clientY - r.top);
        }}
      >
        <button type="button" className="cv-row__fold" data-row-fold={parent ? item.id : undefined} style={{ visibility: parent ? "visible" : "hidden" }} onPointerDown={(e) => e.stopPropagation()} onClick={p.onFold}>
          {p.collapsed ? "▸" : "▾"}
        </button>
        <span className="cv-row__icon" aria-hidden>
          {ICON[item.type] ?? "·"}
        </span>
        {p.naming ? (
          <input
            className="cv-row__name-edit"
            autoFocus
            defaultValue={typeof item.name === "string" ? item.name : ""}
            onPointerDown={(e) => e.stopPropagation()}
            onKeyDown={(e) => {
              e.stopPropagation();
              if (e.key === "Enter") p.onName((e.target as HTMLInputElement).value);
              if (e.key === "Escape") p.onName(null);
            }}
            onBlur={(e) => p.onName(e.target.value)}
          />
        ) : (
          <span className="cv-row__name">{displayName(item)}</span>
        )}
        {badges(item).map((b) => (
          <span key={b.text} className="cv-row__badge" title={b.tip}>
            {b.text}
          </span>
        ))}
        <span className="cv-row__tools">
          <button
            type="button"
            className={`cv-row__toggle${item.hidden ? " cv-row__toggle--on" : ""}`}
            data-row-hide={item.id}
            title={cvText(item.hidden ? "layers.show" : "layers.hide")}
            disabled={readOnly}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => toggleHidden(p.editor, item.id)}
          >
            {item.hidden ? "◌" : "◉"}
          </button>
          <button
            type="button"
            className={`cv-row__toggle${item.locked ? " cv-row__toggle--on" : ""}`}
            data-row-lock={item.id}
            title={cvText(item.locked ? "layers.unlock" : "layers.lock")}
            disabled={readOnly}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => toggleLocked(p.editor, item.id)}
          >
            {item.locked ? "🔒" : "🔓"}
          </button>
        </span>
      </div>
  );
}

/** A row of the canvas a board shows: its place in that tree, nothing to edit. */
function ShownRow({ row, collapsed, onFold }: { row: Row; collapsed: boolean; onFold(): void }) {
  const { item, depth, parent } = row;
  return (
    <div className={`cv-row cv-row--shown${item.hidden ? " cv-row--hidden" : ""}`} data-shown-row={item.id} data-rowkind={item.type} style={{ paddingLeft: 6 + depth * 14 }}>
      <button type="button" className="cv-row__fold" style={{ visibility: parent ? "visible" : "hidden" }} onPointerDown={(e) => e.stopPropagation()} onClick={onFold}>
        {collapsed ? "▸" : "▾"}
      </button>
      <span className="cv-row__icon" aria-hidden>
        {ICON[item.type] ?? "·"}
      </span>
      <span className="cv-row__name">{displayName(item)}</span>
    </div>
  );
}

function MaskRow({ editor, item, mask, index, depth }: { editor: BoardEditor; item: CanvasItem; mask: ItemMask; index: number; depth: number }) {
  const readOnly = editor.readOnly();
  const setMasks = (next: unknown[]) => updateItem(editor, item.id, { masks: next.length ? next : undefined });
  const raw = Array.isArray(item.masks) ? item.masks : [];
  return (
    <div className="cv-row cv-row--mask" data-maskrow={mask.id} style={{ paddingLeft: 20 + depth * 14 }}>
      <span className="cv-row__dot" style={{ background: maskColor(mask, index) }} />
      <span
        className="cv-row__name"
        onClick={(e) => {
          const keep = e.shiftKey || e.ctrlKey || e.metaKey;
          editor.ui.setState({ maskTarget: item.id });
          if (!keep) editor.select([item.id]);
        }}
      >
        {maskName(mask, index)}
      </span>
      <span className="cv-row__kind">{mask.mode}</span>
      <span className="cv-row__tools">
        <button type="button" className="cv-row__toggle" disabled={readOnly} title={cvText(mask.on ? "layers.mask_off" : "layers.mask_on")} onClick={() => setMasks(raw.map((m, i) => (i === index ? { ...(m as object), on: !mask.on } : m)))}>
          {mask.on ? "◉" : "◌"}
        </button>
        <button type="button" className="cv-row__toggle" disabled={readOnly} title={cvText("layers.mask_delete")} onClick={() => setMasks(raw.filter((_, i) => i !== index))}>
          ✕
        </button>
      </span>
    </div>
  );
}
