// The space's picker of tasks and notes: projects with their sub-projects,
// each listing its tasks and notes and their canvas pages; a row is dragged
// onto the space as a board reference. A right click opens the canvas or
// shows the object in the manage area.
import { useEffect, useState, type DragEvent, type MouseEvent as ReactMouseEvent } from "react";
import { BOARD_REF_TYPE } from "../../canvas";
import type { KestrixDocument } from "../../core/model/types";
import { t } from "../../core/texts";
import { boardRefPayload, objectIcon, openAtFirst, pickerTree, type PickerObject, type PickerProject, type RefKind } from "./spaceBoards";

export interface SpacePickerProps {
  doc: KestrixDocument;
  projectId: string | null;
  onClose(): void;
  onOpenCanvas(kind: RefKind, id: string, pageId: string | null): void;
  onShow(kind: RefKind, id: string): void;
}

interface Menu {
  x: number;
  y: number;
  object: PickerObject;
  pageId: string | null;
}

const INDENT = 13;

export function SpacePicker({ doc, projectId, onClose, onOpenCanvas, onShow }: SpacePickerProps) {
  const tree = pickerTree(doc);
  const [open, setOpen] = useState<Set<string>>(() => openAtFirst(doc, projectId));
  const [menu, setMenu] = useState<Menu | null>(null);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      if (menu) setMenu(null);
      else onClose();
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [menu, onClose]);
  const toggle = (id: string) => {
    const next = new Set(open);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setOpen(next);
  };
  const drag = (o: PickerObject, pageId?: string) => (e: DragEvent) => {
    e.dataTransfer.setData(BOARD_REF_TYPE, boardRefPayload(o, pageId));
    e.dataTransfer.effectAllowed = "copy";
  };
  const rightClick = (o: PickerObject, pageId: string | null) => (e: ReactMouseEvent) => {
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, object: o, pageId });
  };
  const objectRows = (list: PickerObject[], depth: number) =>
    list.map((o) => (
      <div key={`${o.kind}:${o.id}`}>
        <div
          className={`qn-spacepick__obj${o.pages.length > 0 ? " qn-spacepick__obj--canvas" : ""}`}
          style={{ paddingLeft: 8 + depth * INDENT }}
          draggable
          data-pick-object={o.id}
          onDragStart={drag(o)}
          onDragEnd={onClose}
          onContextMenu={rightClick(o, null)}
        >
          <span>{objectIcon(o.kind)}</span>
          <span className="qn-spacepick__title">{o.title}</span>
          <span className="qn-spacepick__grip">⠿</span>
        </div>
        {o.pages.map((p) => (
          <div
            key={p.id}
            className="qn-spacepick__page"
            style={{ paddingLeft: 8 + (depth + 1) * INDENT }}
            draggable
            data-pick-page={p.id}
            onDragStart={drag(o, p.id)}
            onDragEnd={onClose}
            onContextMenu={rightClick(o, p.id)}
          >
            🎨 {p.name}
          </div>
        ))}
      </div>
    ));
  const projectRows = (list: PickerProject[], depth: number) =>
    list.map((p) => {
      const isOpen = open.has(p.id);
      return (
        <div key={p.id}>
          <button type="button" className={`qn-spacepick__proj${p.id === projectId ? " qn-spacepick__proj--own" : ""}`} style={{ paddingLeft: 8 + depth * INDENT }} data-pick-project={p.id} onClick={() => toggle(p.id)}>
            <span className={`qn-spacepick__arrow${isOpen ? " qn-spacepick__arrow--open" : ""}`}>▶</span>
            <span className="qn-spacepick__dot" style={{ background: p.color || "var(--qn-muted, #888)" }} />
            <span className="qn-spacepick__title">{p.name}</span>
            {!isOpen && <span className="qn-spacepick__count">{p.count}</span>}
          </button>
          {isOpen && (
            <>
              {objectRows(p.objects, depth + 1)}
              {projectRows(p.children, depth + 1)}
              {p.objects.length === 0 && p.children.length === 0 && (
                <div className="qn-spacepick__empty" style={{ paddingLeft: 8 + (depth + 1) * INDENT }}>
                  {t("space.empty_project")}
                </div>
              )}
            </>
          )}
        </div>
      );
    });
  const LOOSE = "\u0000loose";
  const menuEntries = (m: Menu): [string, () => void][] => {
    const show: [string, () => void] = [t(m.object.kind === "note" ? (m.pageId ? "space.show_in_note" : "space.show_note") : "space.show_in_task"), () => onShow(m.object.kind, m.object.id)];
    const canvas: [string, () => void] = [t("space.open_canvas"), () => onOpenCanvas(m.object.kind, m.object.id, m.pageId)];
    return m.pageId ? [canvas, show] : [show, canvas];
  };
  return (
    <div className="qn-spacepick" data-space-picker onPointerDown={(e) => e.stopPropagation()}>
      <div className="qn-spacepick__hint">{t("space.drop_hint")}</div>
      {projectRows(tree.projects, 0)}
      {tree.loose.length > 0 && (
        <div>
          <button type="button" className="qn-spacepick__proj" onClick={() => toggle(LOOSE)}>
            <span className={`qn-spacepick__arrow${open.has(LOOSE) ? " qn-spacepick__arrow--open" : ""}`}>▶</span>
            <span className="qn-spacepick__title">{t("obj.unbound")}</span>
            {!open.has(LOOSE) && <span className="qn-spacepick__count">{tree.loose.length}</span>}
          </button>
          {open.has(LOOSE) && objectRows(tree.loose, 1)}
        </div>
      )}
      {tree.projects.length === 0 && tree.loose.length === 0 && <div className="qn-spacepick__empty">{t("space.nothing")}</div>}
      {menu && (
        <div className="qn-spacepick__menu" data-pick-menu style={{ left: menu.x, top: menu.y }}>
          {menuEntries(menu).map(([label, run]) => (
            <button
              key={label}
              type="button"
              onClick={() => {
                setMenu(null);
                run();
                onClose();
              }}
            >
              {label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
