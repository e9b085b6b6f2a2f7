// The strip of composition tabs: activate, drag to reorder (with a ghost),
// rename in place, middle-click close, the tab menu and "+".
import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { translate, useLanguage } from "../../core/texts";
import { deleteComposition, renameComposition } from "../../montage";
import type { EditorPage } from "../editorPages";
import { openCompDialog } from "./compDialog";
import { ContextMenu, type MenuEntry } from "./ContextMenu";
import { activateTab, closeCompTab, insertionIndex, reorderTabs, shownTabs } from "./tabs";
import { compBufferEntries } from "./compMenu";
import { openDeliver } from "../export/deliver";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.tabs.${key}` as never, params);
const DRAG_PX = 3;

type Drag = { id: string; x0: number; moved: boolean; x: number; y: number; index: number };

export function activate(page: EditorPage, id: string): void {
  const before = page.session.project();
  const next = activateTab(before, id);
  if (next === before) return;
  page.session.commitProject(next, { history: false });
  page.selection = [];
}

export const closeTab = (page: EditorPage, id: string): boolean => page.session.commitProject(closeCompTab(page.session.project(), id), { history: false });

/** A composition's menu: the tab's, and the project panel's for its item. */
export const compTabMenu = (page: EditorPage, id: string): MenuEntry[] => [
  { label: tx("settings"), attr: "settings", onClick: () => (activate(page, id), openCompDialog(page, "edit")) },
  { label: tx("export"), attr: "export", onClick: () => (activate(page, id), openDeliver(page)) },
  "-",
  ...compBufferEntries(page, id),
  "-",
  { label: tx("close_tab"), attr: "close", disabled: !page.session.project().openComps.includes(id), onClick: () => closeTab(page, id) },
  { label: tx("delete"), attr: "delete", danger: true, onClick: () => page.session.commitProject(deleteComposition(page.session.project(), id)) },
];

export function CompTabs({ page }: { page: EditorPage }) {
  useLanguage();
  const project = page.session.project();
  const tabs = shownTabs(project);
  const strip = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [menu, setMenu] = useState<{ id: string | null; x: number; y: number } | null>(null);

  const centres = () =>
    [...(strip.current?.querySelectorAll<HTMLElement>("[data-comp-tab]") ?? [])].map((el) => {
      const r = el.getBoundingClientRect();
      return r.left + r.width / 2;
    });

  const down = (e: ReactPointerEvent, id: string) => {
    if (e.button === 1) {
      e.preventDefault();
      closeTab(page, id);
      return;
    }
    if (e.button !== 0 || renaming) return;
    activate(page, id);
    const d: Drag = { id, x0: e.clientX, moved: false, x: e.clientX, y: e.clientY, index: 0 };
    const move = (ev: PointerEvent) => {
      if (!d.moved && Math.abs(ev.clientX - d.x0) < DRAG_PX) return;
      d.moved = true;
      setDrag({ ...d, x: ev.clientX, y: ev.clientY, index: insertionIndex(centres(), ev.clientX) });
    };
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      setDrag(null);
      if (!d.moved) return;
      const p = page.session.project();
      const order = reorderTabs(p.openComps, id, insertionIndex(centres(), ev.clientX));
      if (order.join("\n") !== p.openComps.join("\n")) page.session.commitProject({ ...p, openComps: order });
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const commitRename = () => {
    if (!renaming) return;
    const next = renameComposition(page.session.project(), renaming.id, renaming.name);
    if (next !== page.session.project()) page.session.commitProject(next);
    setRenaming(null);
  };

  const dragged = drag ? tabs.find((c) => c.id === drag.id) : undefined;
  return (
    <div className="qn-ctabs" ref={strip} data-comp-tabs>
      {tabs.length === 0 && <span className="qn-ctabs__none">{tx("none")}</span>}
      {tabs.map((c, i) => {
        const active = c.id === project.activeId;
        const tip = `${tx("tip", { v0: c.name, v1: c.w, v2: c.h, v3: Math.round(c.fps * 1000) / 1000, v4: c.precomp ? tx("tip_precomp") : "" })}\n${tx("tip_keys")}`;
        return (
          <span key={c.id} style={{ display: "contents" }}>
            {drag?.moved && drag.index === i && <span className="qn-ctabs__mark" />}
            <span
              className="qn-ctabs__tab"
              data-comp-tab={c.id}
              data-active={active ? "" : undefined}
              data-dragging={drag?.moved && drag.id === c.id ? "" : undefined}
              title={tip}
              onPointerDown={(e) => down(e, c.id)}
              onAuxClick={(e) => e.button === 1 && e.preventDefault()}
              onDoubleClick={() => setRenaming({ id: c.id, name: c.name })}
              onContextMenu={(e) => {
                e.preventDefault();
                setMenu({ id: c.id, x: e.clientX, y: e.clientY });
              }}
            >
              {c.precomp && <span className="qn-ctabs__pre">⧉</span>}
              {renaming?.id === c.id ? (
                <input
                  className="qn-ctabs__rename"
                  data-comp-rename={c.id}
                  autoFocus
                  value={renaming.name}
                  onPointerDown={(e) => e.stopPropagation()}
                  onChange={(e) => setRenaming({ id: c.id, name: e.target.value })}
                  onBlur={commitRename}
                  onKeyDown={(e) => {
                    e.stopPropagation();
                    if (e.key === "Enter") commitRename();
                    if (e.key === "Escape") setRenaming(null);
                  }}
                />
              ) : (
                <span className="qn-ctabs__name">{c.name}</span>
              )}
              <button
                type="button"
                className="qn-ctabs__close"
                data-comp-tab-close={c.id}
                title={tx("close")}
                onPointerDown={(e) => e.stopPropagation()}
                onClick={() => closeTab(page, c.id)}
              >
                ×
              </button>
            </span>
          </span>
        );
      })}
      {drag?.moved && drag.index >= tabs.length && <span className="qn-ctabs__mark" />}
      <button
        type="button"
        className="qn-ctabs__add"
        data-comp-new
        title={tx("new")}
        onClick={() => openCompDialog(page, "create")}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu({ id: null, x: e.clientX, y: e.clientY });
        }}
      >
        +
      </button>
      {dragged && drag?.moved && (
        <div className="qn-ctabs__ghost" style={{ left: drag.x + 8, top: drag.y + 8 }} data-comp-tab-ghost>
          {dragged.name}
        </div>
      )}
      {menu && (
        <ContextMenu
          at={menu}
          header={menu.id ? tabs.find((c) => c.id === menu.id)?.name : undefined}
          items={menu.id ? compTabMenu(page, menu.id) : compBufferEntries(page, null).slice(-1)}
          onClose={() => setMenu(null)}
        />
      )}
    </div>
  );
}
