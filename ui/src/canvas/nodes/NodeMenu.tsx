// The add-node menu: a search over every entry, the plain kinds, and one
// row per group that opens its list beside it. Choosing an entry puts the
// node on the board centred on the menu's point and selects it.
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useOutsidePress } from "./useOutsidePress";
import { hotkeyLabel } from "../../core/hotkeys";
import { useSlice } from "../../core/store/observable";
import type { BoardEditor } from "../board/editor";
import { toBoard } from "../board/view";
import { cvText } from "../texts";
import { nodeCatalogue, nodeMenuModels } from "./catalogue";
import { graphUi } from "./graphState";
import { newGenNode } from "./node";
import { entryKind, groupLabel, GROUPS, palette, searchPalette, type PaletteEntry } from "./palette";

const MARGIN = 8;
const SUB_W = 180;
let menuEditor: BoardEditor | null = null;

/** Opens the menu at a point of the board area, its middle when none is given. */
export function openNodeMenu(ed: BoardEditor, at?: { x: number; y: number }): void {
  const area = document.querySelector<HTMLElement>(`[data-canvas="${CSS.escape(ed.viewKey)}"] [data-canvas-board]`);
  const r = area?.getBoundingClientRect();
  const size = ed.area();
  const local = at ?? { x: size.w / 2, y: size.h / 2 };
  const b = toBoard(ed.view(), local);
  menuEditor = ed;
  graphUi.setState({ board: ed.viewKey, menu: { x: (r?.left ?? 0) + local.x + 2, y: (r?.top ?? 0) + local.y + 2, bx: b.x, by: b.y } });
}

export const closeNodeMenu = (): void => graphUi.setState({ menu: null });

/** Makes the entry's node centred on the board point and selects it. */
export function addNodeFromEntry(ed: BoardEditor, id: string, at: { x: number; y: number }): string | null {
  const { kind, provider: named } = entryKind(id);
  const provider = named ?? (kind === "model" || kind === "upscale" ? nodeCatalogue().defaultModel?.(kind) : undefined);
  const made = newGenNode({ id: ed.newId(), kind, x: 0, y: 0, ...(provider ? { provider } : {}) });
  const node = { ...made, x: Math.round(at.x - (made.w as number) / 2), y: Math.round(at.y - (made.h as number) / 2) };
  const doc = ed.doc();
  if (!ed.board.commit({ ...doc, items: [...doc.items, node] }, { immediate: true })) return null;
  ed.select([node.id]);
  return node.id;
}

function Row({ e, onPick }: { e: PaletteEntry; onPick: (id: string) => void }) {
  return (
    <button type="button" className="cv-nodemenu__row" data-node-entry={e.id} title={e.hint} onClick={() => onPick(e.id)}>
      {e.label}
    </button>
  );
}

export function NodeMenu({ board }: { board: string }) {
  const menu = useSlice(graphUi, (s) => (s.board === board ? s.menu : null));
  const [query, setQuery] = useState("");
  const [open, setOpen] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ x: number; y: number } | null>(null);
  useEffect(() => {
    setQuery("");
    setOpen(null);
    setPos(menu ? { x: menu.x, y: menu.y } : null);
  }, [menu]);
  useEffect(() => {
    if (!menu || !box.current) return;
    const r = box.current.getBoundingClientRect();
    const x = Math.max(MARGIN, Math.min(menu.x, window.innerWidth - r.width - MARGIN));
    const y = Math.max(MARGIN, Math.min(menu.y, window.innerHeight - r.height - MARGIN));
    if (x !== pos?.x || y !== pos?.y) setPos({ x, y });
  });
  useOutsidePress(box, menu, closeNodeMenu);
  if (!menu) return null;
  const entries = palette(nodeMenuModels());
  const pick = (id: string) => {
    closeNodeMenu();
    if (menuEditor && menuEditor.viewKey === board) addNodeFromEntry(menuEditor, id, { x: menu.bx, y: menu.by });
  };
  const hits = query.trim() ? searchPalette(entries, query) : null;
  const groups = GROUPS.filter((g) => entries.some((e) => e.group === g));
  const left = pos ? pos.x + (box.current?.offsetWidth ?? 0) + SUB_W > window.innerWidth : false;
  return createPortal(
    <div
      ref={box}
      className="cv-nodemenu"
      data-board-ui
      data-node-menu
      style={{ left: pos?.x ?? menu.x, top: pos?.y ?? menu.y }}
      onKeyDown={(e) => {
        if (e.key === "Escape" || e.key === "Tab") {
          e.preventDefault();
          closeNodeMenu();
        }
      }}
    >
      <div className="cv-nodemenu__head">
        <span>{cvText("node.menu_title")}</span>
        <span className="cv-nodemenu__key">{hotkeyLabel("canvas.genMenu")}</span>
      </div>
      <input className="cv-nodemenu__search" autoFocus placeholder={cvText("node.menu_search")} value={query} onChange={(e) => setQuery(e.target.value)} />
      {hits ? (
        hits.length ? hits.map((e) => <Row key={e.id} e={e} onPick={pick} />) : <div className="cv-nodemenu__none">{cvText("node.menu_none")}</div>
      ) : (
        <>
          {entries.filter((e) => e.group === null).map((e) => <Row key={e.id} e={e} onPick={pick} />)}
          <div className="cv-nodemenu__sep" />
          {groups.map((g) => (
            <div key={g} className="cv-nodemenu__group" data-node-group={g} onPointerEnter={() => setOpen(g)}>
              <button type="button" className="cv-nodemenu__row" onClick={() => setOpen(g)}>
                {groupLabel(g)} ›
              </button>
              {open === g && (
                <div className={`cv-nodemenu__sub${left ? " cv-nodemenu__sub--left" : ""}`} style={{ width: SUB_W }}>
                  {entries.filter((e) => e.group === g).map((e) => <Row key={e.id} e={e} onPick={pick} />)}
                </div>
              )}
            </div>
          ))}
        </>
      )}
    </div>,
    document.body,
  );
}
