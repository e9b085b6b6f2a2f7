// The strip of tabs above a document area: select, close (also with the
// middle button), rename a space in place, and reorder by dragging. Dragging
// uses pointer events, not HTML5 drag and drop: the page's file-drop guard
// listens to those.
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import type { KestrixDocument, TabKind, WorkspaceTab } from "../../core/model/types";
import { t } from "../../core/texts";
import { pageTabLabel } from "./openedPages";
import { isOverview, pageStripId, tabLabel } from "./tabs";
import { useStripScroll } from "./stripScroll";
import "./TabStrip.css";

/** Pixels the pointer must travel before a press becomes a drag, so a click still selects. */
export const DRAG_THRESHOLD = 4;

type ItemKind = TabKind | "page" | "project";
type Group = "fixed" | "page" | "doc";

interface StripItem {
  id: string;
  kind: ItemKind;
  group: Group;
  label: string;
  asleep: boolean;
  renamable?: boolean;
}

/** A tab that is no workspace tab, such as a project tab of the manage area. */
export interface PlainTab {
  id: string;
  kind: "project";
  label: string;
  closable: boolean;
  renamable: boolean;
}

export interface TabStripProps {
  doc: KestrixDocument;
  area: string;
  /** The document tabs this area shows, in order. */
  tabs: readonly WorkspaceTab[];
  /** A tab id, or "pg:" and a page id for an opened page. */
  activeId: string | null;
  /** Opened pages of the notes area, shown after the overview tab. */
  openedPages?: readonly string[];
  onSelect: (id: string) => void;
  onClose: (id: string) => void;
  /** The new order of every id the strip shows. */
  onReorder: (ids: string[]) => void;
  onRename: (tabId: string, name: string) => void;
  onNew: () => void;
  /** Shown in place of the workspace tabs when given. */
  items?: readonly PlainTab[];
}

const plainItem = (tab: PlainTab): StripItem => ({
  id: tab.id,
  kind: tab.kind,
  group: tab.closable ? "doc" : "fixed",
  label: tab.label,
  asleep: false,
  renamable: tab.renamable,
});

function stripItems(doc: KestrixDocument, tabs: readonly WorkspaceTab[], openedPages: readonly string[]): StripItem[] {
  const asItem = (tab: WorkspaceTab, group: Group): StripItem => ({
    id: tab.id,
    kind: tab.kind,
    group,
    label: tabLabel(doc, tab),
    asleep: tab.kind === "unit" && doc.units.some((u) => u.id === tab.objectId && u.asleep === true),
  });
  return [
    ...tabs.filter(isOverview).map((tab) => asItem(tab, "fixed")),
    ...openedPages.map((id): StripItem => ({ id: pageStripId(id), kind: "page", group: "page", label: pageTabLabel(doc, id), asleep: false })),
    ...tabs.filter((x) => !isOverview(x)).map((tab) => asItem(tab, "doc")),
  ];
}

/** Where a dragged tab lands: before the tab under the pointer's half, or at the end of its group (null). */
function dropBefore(items: readonly StripItem[], dragged: StripItem, x: number, rectOf: (id: string) => DOMRect | undefined): string | null {
  for (const item of items) {
    if (item.group !== dragged.group || item.id === dragged.id) continue;
    const rect = rectOf(item.id);
    if (rect && x < rect.left + rect.width / 2) return item.id;
  }
  return null;
}

function movedOrder(items: readonly StripItem[], dragged: StripItem, before: string | null): string[] {
  const rest = items.filter((x) => x.id !== dragged.id);
  let at = before === null ? -1 : rest.findIndex((x) => x.id === before);
  if (at < 0) {
    const last = rest.map((x) => x.group).lastIndexOf(dragged.group);
    if (last < 0) return items.map((x) => x.id);
    at = last + 1;
  }
  const ids = rest.map((x) => x.id);
  ids.splice(at, 0, dragged.id);
  return ids;
}

const tipKey = (item: StripItem): string =>
  item.group === "fixed" ? "tab.tip_pinned" : item.kind === "space" || item.renamable ? "tab.tip_rename_drag" : "tab.tip_drag_close";

interface Press {
  item: StripItem;
  x: number;
  y: number;
  pointerId: number;
  dragging: boolean;
  before: string | null;
}

interface Editing {
  id: string;
  value: string;
  original: string;
}

export function TabStrip({ doc, area, tabs, activeId, openedPages = [], onSelect, onClose, onReorder, onRename, onNew, items: plain }: TabStripProps) {
  const items = plain ? plain.map(plainItem) : stripItems(doc, tabs, openedPages);
  const [drag, setDrag] = useState<{ id: string; before: string | null } | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const elements = useRef(new Map<string, HTMLElement>());
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const release = useRef<(() => void) | null>(null);
  const swallowClick = useRef(false);
  const editDone = useRef(false);
  const scroller = useRef<HTMLDivElement>(null);
  const overflow = useStripScroll(scroller, items.length);

  useEffect(() => () => release.current?.(), []);

  useEffect(() => {
    if (activeId) elements.current.get(activeId)?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activeId, items.length]);

  const rectOf = (id: string) => elements.current.get(id)?.getBoundingClientRect();

  const startPress = (e: ReactPointerEvent<HTMLElement>, item: StripItem) => {
    if (e.button !== 0 || item.group === "fixed" || editing?.id === item.id) return;
    release.current?.();
    swallowClick.current = false;
    const press: Press = { item, x: e.clientX, y: e.clientY, pointerId: e.pointerId, dragging: false, before: null };
    const move = (ev: PointerEvent) => {
      if (ev.pointerId !== press.pointerId) return;
      if (!press.dragging && Math.hypot(ev.clientX - press.x, ev.clientY - press.y) < DRAG_THRESHOLD) return;
      press.dragging = true;
      press.before = dropBefore(itemsRef.current, press.item, ev.clientX, rectOf);
      setDrag({ id: press.item.id, before: press.before });
    };
    const end = (ev: PointerEvent, drop: boolean) => {
      if (ev.pointerId !== press.pointerId) return;
      release.current?.();
      if (!press.dragging) return;
      // The click that follows the release must not select the dragged tab.
      swallowClick.current = true;
      setDrag(null);
      if (!drop) return;
      const current = itemsRef.current;
      const dragged = current.find((x) => x.id === press.item.id);
      if (!dragged) return;
      const next = movedOrder(current, dragged, press.before);
      if (next.some((id, i) => id !== current[i]!.id)) onReorder(next);
    };
    const up = (ev: PointerEvent) => end(ev, true);
    const cancel = (ev: PointerEvent) => end(ev, false);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
    release.current = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      release.current = null;
    };
  };

  const beginRename = (item: StripItem) => {
    if (item.kind !== "space" && item.renamable !== true) return;
    editDone.current = false;
    setEditing({ id: item.id, value: item.label, original: item.label });
  };

  const finishRename = (commit: boolean) => {
    if (!editing || editDone.current) return;
    editDone.current = true;
    const name = editing.value.trim();
    setEditing(null);
    if (commit && name !== "" && name !== editing.original) onRename(editing.id, name);
  };

  const onTabKey = (e: ReactKeyboardEvent<HTMLElement>, item: StripItem) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") onSelect(item.id);
    else if (e.key === "F2") beginRename(item);
    else return;
    e.preventDefault();
  };

  const lastOfGroup = (draggedId: string): string | undefined => {
    const group = items.find((x) => x.id === draggedId)?.group;
    return items.filter((x) => x.group === group && x.id !== draggedId).at(-1)?.id ?? draggedId;
  };

  const classes = (item: StripItem, on: boolean): string => {
    const out = ["qn-tab"];
    if (on) out.push("qn-tab--on");
    if (drag?.id === item.id) out.push("qn-tab--dragged");
    if (drag && drag.before === item.id) out.push("qn-tab--drop-before");
    if (drag && drag.before === null && item.id === lastOfGroup(drag.id)) out.push("qn-tab--drop-after");
    return out.join(" ");
  };

  return (
    <div className={drag ? "qn-tabstrip qn-tabstrip--dragging" : "qn-tabstrip"} data-tab-strip={area}>
      <div
        ref={scroller}
        className={["qn-tabs", overflow.left ? "qn-tabs--more-left" : "", overflow.right ? "qn-tabs--more-right" : ""].filter(Boolean).join(" ")}
        role="tablist"
        aria-label={t("tab.strip_label")}
        data-more-left={overflow.left ? "" : undefined}
        data-more-right={overflow.right ? "" : undefined}
      >
        {items.map((item) => {
          const on = item.id === activeId;
          const closable = item.group !== "fixed";
          const renaming = editing?.id === item.id;
          return (
            <div
              key={item.id}
              ref={(el) => {
                if (el) elements.current.set(item.id, el);
                else elements.current.delete(item.id);
              }}
              role="tab"
              tabIndex={0}
              aria-selected={on}
              data-tab={item.id}
              data-tab-kind={item.kind}
              className={classes(item, on)}
              title={renaming ? undefined : t(tipKey(item))}
              onPointerDown={(e) => startPress(e, item)}
              onMouseDown={(e) => {
                // No autoscroll on a middle press: the middle click closes.
                if (e.button === 1) e.preventDefault();
              }}
              onClick={() => {
                if (swallowClick.current) {
                  swallowClick.current = false;
                  return;
                }
                if (!renaming) onSelect(item.id);
              }}
              onAuxClick={(e) => {
                if (e.button !== 1 || !closable) return;
                e.preventDefault();
                onClose(item.id);
              }}
              onDoubleClick={() => beginRename(item)}
              onKeyDown={(e) => onTabKey(e, item)}
            >
              <TabIcon kind={item.kind} />
              {renaming ? (
                <input
                  className="qn-tab__input"
                  aria-label={t("tab.rename_field")}
                  value={editing.value}
                  ref={(el) => {
                    if (el && document.activeElement !== el) {
                      el.focus();
                      el.select();
                    }
                  }}
                  onChange={(e) => setEditing({ ...editing, value: e.target.value })}
                  onKeyDown={(e) => {
                    e.stopPropagation();
                    if (e.key === "Enter") finishRename(true);
                    else if (e.key === "Escape") finishRename(false);
                    else return;
                    e.preventDefault();
                  }}
                  onBlur={() => finishRename(true)}
                  onPointerDown={(e) => e.stopPropagation()}
                  onClick={(e) => e.stopPropagation()}
                  onDoubleClick={(e) => e.stopPropagation()}
                />
              ) : (
                <span className="qn-tab__label">{item.label}</span>
              )}
              {item.asleep && <span className="qn-tab__sleep" title={t("gate.task_asleep")} data-tab-asleep />}
              {closable && (
                <button
                  type="button"
                  className="qn-tab__close"
                  aria-label={t("tab.close")}
                  data-tab-close={item.id}
                  tabIndex={-1}
                  onPointerDown={(e) => e.stopPropagation()}
                  onClick={(e) => {
                    e.stopPropagation();
                    onClose(item.id);
                  }}
                >
                  <CloseGlyph />
                </button>
              )}
            </div>
          );
        })}
      </div>
      <button type="button" className="qn-tabstrip__new" title={t("tab.open")} aria-label={t("tab.open")} data-tab-new onClick={onNew}>
        <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
          <path d="M8 3v10M3 8h10" />
        </svg>
      </button>
    </div>
  );
}

const ICON_PATHS: Readonly<Record<ItemKind, readonly string[]>> = {
  overview: ["M2.5 7.5 8 3l5.5 4.5", "M4 6.5V13h8V6.5", "M6.75 13V9.5h2.5V13"],
  task: ["M3 3h10v10H3z", "m5.5 8.2 1.8 1.8 3.4-3.6"],
  note: ["M4 2.5h5.5L12 5v8.5H4z", "M9.5 2.5V5H12", "M6 8h4M6 10.5h3"],
  space: ["M2.5 3h4.5v4.5H2.5z", "M9 3h4.5v2.5H9z", "M9 7.5h4.5V13H9z", "M2.5 9.5H7V13H2.5z"],
  unit: ["M2 5h4.5l1.2 1.5H14V13H2z", "M2 5V3.5h4"],
  page: ["M4 2.5h8v11H4z", "M6 5.5h4M6 8h4M6 10.5h2.5"],
  project: ["M2 4.5h4.5l1.2 1.5H14v7.5H2z", "M5 10h6"],
};

function TabIcon({ kind }: { kind: ItemKind }) {
  return (
    <svg className="qn-tab__icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true" data-icon={kind}>
      {ICON_PATHS[kind].map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}

function CloseGlyph() {
  return (
    <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true">
      <path d="m4.5 4.5 7 7M11.5 4.5l-7 7" />
    </svg>
  );
}
