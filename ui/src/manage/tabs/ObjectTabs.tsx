// The tabs of a task or note inside its window: the strip (order, rename,
// menu, "+"), the active tab's content (a page with the object's page tree,
// a canvas, the materials list) and the ways over to the notes and canvas
// areas. Page edits are written through the store here.
import { memo, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent as ReactMouseEvent } from "react";
import { TRASH_DAYS } from "../../core/model/defaults";
import type { KestrixDocument, PageRecord, Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { isAreaEnabled, openAreaDocument } from "../../core/objects";
import { ownerPages, updatePage } from "../../core/pages";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { appStore } from "../../core/store";
import { useSlice } from "../../core/store/observable";
import { t } from "../../core/texts";
import { libraryImports, MaterialsList } from "../../files";
import { CanvasEditor } from "../../canvas";
import { boardReviewsOf, confirmDialog, deleteNotesPage } from "../../frame";
import { LazyPageEditor, openPage, registerPageOpener, uploadForOwner, PageTree } from "../../notes";
import { createChildPage } from "../../core/pageOperations";
import { AreaMenu, type MenuItem, type MenuState } from "../AreaMenu";
import {
  bindTabStep,
  deleteTabStep,
  duplicateTab,
  isTextTab,
  makeTabPage,
  moveTab,
  newCanvasTab,
  newFilesTab,
  notesTabId,
  ownerOf,
  PAGE_RELOAD,
  renameTabStep,
  standInPage,
  tabLabel,
  tabPage,
  tabSizes,
  tabsOf,
} from "./objectTabsModel";
import "./ObjectTabs.css";

export interface ObjectTabsProps {
  tabs: readonly Rec[];
  activeId: string | null;
  setActiveId(id: string): void;
  onChangeTabs(tabs: Rec[]): void;
  clip: Rec | null;
  onCopyTab(tab: Rec): void;
  onPasteTab(): void;
  full: boolean;
  onToggleFull?: () => void;
  minusHeight: number;
  objectId: string;
  onLeave(): void;
}

const TREE_MIN_WIDTH = 1100;

function useWindowSize(): { w: number; h: number } {
  const [size, setSize] = useState(() => ({ w: window.innerWidth, h: window.innerHeight }));
  useEffect(() => {
    const on = () => setSize({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return size;
}

const persist = (doc: KestrixDocument | null) => {
  if (doc) appStore.getState().persist(doc);
};
const current = (): KestrixDocument | null => appStore.getState().data;

/** One page id per text tab for the life of the component, so a page made later always gets it. */
function useReservedIds(): (tabId: string) => string {
  const ids = useRef(new Map<string, string>());
  return (tabId) => {
    let id = ids.current.get(tabId);
    if (!id) {
      id = uid();
      ids.current.set(tabId, id);
    }
    return id;
  };
}

async function confirmDelete(tab: Rec, label: string): Promise<boolean> {
  const canvas = tab.type === "canvas";
  const title = canvas
    ? `${t("canvas.delete_q")}${label}${t("canvas.delete_q2")} ${TRASH_DAYS} ${t("canvas.delete_q3")}`
    : `${t("page.delete_q")}${label}${t("page.delete_q2")}`;
  return confirmDialog({ title, confirmLabel: t("common.yes_delete"), cancelLabel: t("common.cancel") });
}

export function ObjectTabs(props: ObjectTabsProps) {
  const { tabs, activeId, setActiveId, onChangeTabs, objectId, minusHeight, full } = props;
  const doc = useSlice(appStore, (s) => s.data);
  const reserved = useReservedIds();
  const standIns = useRef(new Map<string, PageRecord>());
  const standIn = (tabId: string): PageRecord => {
    const id = reserved(tabId);
    let page = standIns.current.get(id);
    if (!page) standIns.current.set(id, (page = standInPage(kind, objectId, id)));
    return page;
  };
  const size = useWindowSize();
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  const [dragId, setDragId] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const found = doc ? ownerOf(doc, objectId) : null;
  const kind = found?.kind ?? "task";
  const list = found ? tabsOf(found.owner) : (tabs as Rec[]);
  const active = list.find((x) => x.id === activeId) ?? list[0] ?? null;
  const notesId = notesTabId(list);
  const pages = doc?.pages ?? [];
  const facts = { pages, kind, ownerId: objectId, tabs: list };
  const activeIsText = active !== null && isTextTab(active);
  const tabPageRec = active && activeIsText ? tabPage(pages, kind, objectId, list, active) : undefined;
  const own = useMemo(() => ownerPages(pages, kind, objectId), [pages, kind, objectId]);
  const shown: PageRecord | null =
    (chosen ? own.find((p) => p.id === chosen) : undefined) ?? tabPageRec ?? (active && activeIsText ? standIn(String(active.id)) : null);

  // Keeps the active text tab bound to its page.
  const activeKey = active ? `${String(active.id)}|${String(active.type ?? "")}|${String(active.pageId ?? "")}|${String(active.content ?? "").length}` : "";
  useEffect(() => {
    const d = current();
    if (!d || !active || !isTextTab(active)) return;
    persist(bindTabStep(d, objectId, String(active.id), reserved(String(active.id))));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeKey, objectId, pages.length]);

  // A page of this object asked for from an editor opens here.
  useEffect(() => {
    if (!activeIsText) return;
    return registerPageOpener((pageId) => {
      const d = current();
      const page = d?.pages.find((p) => p.id === pageId);
      if (!page || page.ownerKind !== kind || page.ownerId !== objectId) return false;
      setChosen(pageId);
      return true;
    });
  }, [activeIsText, kind, objectId]);

  const activate = (id: string) => {
    if (id !== active?.id) setChosen(null);
    setActiveId(id);
  };

  // Bound to its own tab and page: a kept editor of a tab left behind may still save.
  const savePageOf = (tab: Rec, page: PageRecord) => (content: string) => {
    const d = current();
    if (!d) return;
    if (d.pages.some((p) => p.id === page.id)) persist(updatePage(d, page.id, { content }));
    else persist(makeTabPage(d, kind, objectId, tab, page.id, { content }));
  };
  // Tabs once shown stay mounted and hidden, so switching back is only showing them.
  const visited = useRef(new Set<string>());
  if (active) visited.current.add(String(active.id));
  const kept = list.filter((x) => visited.current.has(String(x.id)));
  const saveContentOf = (tabId: string, content: string) => {
    const d = current();
    const fresh = d ? tabsOf(ownerOf(d, objectId)?.owner) : list;
    onChangeTabs(fresh.map((x) => (x.id === tabId ? { ...x, content } : x)));
  };
  const shownOf = (tab: Rec): PageRecord | null => {
    if (tab === active) return shown;
    if (!isTextTab(tab)) return null;
    return tabPage(pages, kind, objectId, list, tab) ?? standIn(String(tab.id));
  };

  const commitRename = () => {
    if (!renaming) return;
    const d = current();
    if (d) persist(renameTabStep(d, objectId, renaming.id, renaming.text, reserved(renaming.id)));
    setRenaming(null);
  };

  const deleteTab = async (tab: Rec) => {
    if (list.length <= 1) return;
    if (!(await confirmDelete(tab, tabLabel(tab, facts)))) return;
    const d = current();
    const next = d ? deleteTabStep(d, objectId, String(tab.id)) : null;
    if (!next) return;
    persist(next);
    if (tab.id === active?.id) {
      const first = tabsOf(ownerOf(next, objectId)?.owner).at(0);
      if (first) activate(String(first.id));
    }
  };

  const addTab = (tab: Rec) => {
    onChangeTabs([...list, tab]);
    activate(String(tab.id));
  };

  const tabMenu = (e: ReactMouseEvent, tab: Rec) => {
    e.preventDefault();
    activate(String(tab.id));
    const items: MenuItem[] = [{ label: t("common.copy"), act: () => props.onCopyTab(tab) }];
    if (tab.id !== notesId) items.push({ label: t("common.rename"), act: () => setRenaming({ id: String(tab.id), text: tabLabel(tab, facts) }) });
    const copy = duplicateTab(tab);
    if (copy) items.push({ label: t("common.duplicate"), act: () => addTab(copy) });
    if (list.length > 1) items.push({ label: t("page.delete"), danger: true, act: () => void deleteTab(tab) });
    setMenu({ x: e.clientX, y: e.clientY, items });
  };

  const plusMenu = (e: ReactMouseEvent) => {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const items: MenuItem[] = [
      { label: t("task.tab.new_canvas"), act: () => addTab(newCanvasTab(list)) },
      { label: t("task.tab.new_files"), act: () => addTab(newFilesTab()) },
    ];
    if (props.clip) items.push({ kind: "sep" }, { label: t("task.tab.paste"), act: props.onPasteTab });
    setMenu({ x: r.left, y: r.bottom + 4, items });
  };

  const drop = (e: DragEvent, toId: string | null) => {
    e.preventDefault();
    if (dragId) {
      const next = moveTab(list, dragId, toId);
      if (next) onChangeTabs(next);
    }
    setDragId(null);
  };

  const sizes = tabSizes(size.h, minusHeight, full);
  const notesOn = doc ? isAreaEnabled(doc, "notes") : false;
  const canvasOn = doc ? isAreaEnabled(doc, "canvas") : false;

  const openInNotes = () => {
    const d = current();
    if (!d || !shown || !active) return;
    const made = d.pages.some((p) => p.id === shown.id) ? d : makeTabPage(d, kind, objectId, active, shown.id, {});
    if (made !== d) persist(made);
    props.onLeave();
    openPage(shown.id, { local: false });
  };
  const openInCanvas = () => {
    const d = current();
    const next = d && active ? openAreaDocument(d, kind, objectId, "canvas", String(active.id)) : null;
    if (!next) return;
    persist(next);
    props.onLeave();
  };

  return (
    <section className="qm-otabs" data-object-tabs={objectId} style={{ minHeight: sizes.content }}>
      <div className="qm-otabs__strip" role="tablist" onDragOver={(e) => dragId && e.preventDefault()} onDrop={(e) => drop(e, null)}>
        {list.map((tab) => {
          const id = String(tab.id);
          const on = id === active?.id;
          if (renaming?.id === id)
            return (
              <input
                key={id}
                className="qm-otabs__rename"
                autoFocus
                value={renaming.text}
                data-tab-rename
                onChange={(e) => setRenaming({ id, text: e.target.value })}
                onBlur={commitRename}
                onKeyDown={(e) => {
                  e.stopPropagation();
                  if (e.key === "Enter") commitRename();
                  else if (e.key === "Escape") setRenaming(null);
                }}
              />
            );
          return (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={on}
              className={[on ? "qm-otabs__tab qm-otabs__tab--on" : "qm-otabs__tab", dragId === id ? "qm-otabs__tab--drag" : ""].join(" ")}
              data-task-tab={String(tab.type ?? "text")}
              data-tab-id={id}
              title={t("tabs.tip")}
              draggable
              onDragStart={(e) => {
                e.dataTransfer.effectAllowed = "move";
                e.dataTransfer.setData("text/plain", id);
                setDragId(id);
              }}
              onDragEnd={() => setDragId(null)}
              onDragOver={(e) => dragId && e.preventDefault()}
              onDrop={(e) => {
                e.stopPropagation();
                drop(e, id);
              }}
              onClick={() => activate(id)}
              onDoubleClick={() => id !== notesId && setRenaming({ id, text: tabLabel(tab, facts) })}
              onContextMenu={(e) => tabMenu(e, tab)}
            >
              {tabLabel(tab, facts)}
            </button>
          );
        })}
        <button type="button" className="qm-otabs__add" title={t("task.tab.add")} aria-label={t("task.tab.add")} data-tab-add onClick={plusMenu}>
          +
        </button>
        <span className="qm-otabs__grow" />
        {active && activeIsText && notesOn && found && (
          <button type="button" className="qm-btn qm-btn--ghost" data-open-in-notes title={t("task.open_notes.tip")} onClick={openInNotes}>
            {t("task.open_notes")}
          </button>
        )}
        {active && active.type === "canvas" && canvasOn && found && (
          <button type="button" className="qm-btn qm-btn--ghost" data-open-in-canvas title={t("task.open_canvas.tip")} onClick={openInCanvas}>
            {t("task.open_canvas")}
          </button>
        )}
      </div>
      {kept.map((tab) => {
        const on = tab === active;
        const page = shownOf(tab);
        return (
          <div key={String(tab.id)} data-tab-pane={String(tab.id)} data-active={on ? "" : undefined} style={on ? undefined : { display: "none" }}>
            <TabBody
              active={on}
              tab={tab}
              objectId={objectId}
              owner={found?.owner ?? null}
              own={own}
              shown={page}
              tabPageId={isTextTab(tab) ? (tabPage(pages, kind, objectId, list, tab)?.id ?? null) : null}
              sizes={sizes}
              wide={size.w >= TREE_MIN_WIDTH || full}
              full={full}
              onChoose={on ? setChosen : (id) => (activate(String(tab.id)), setChosen(id))}
              onSavePage={page ? savePageOf(tab, page) : () => undefined}
              onSaveContent={(content) => saveContentOf(String(tab.id), content)}
            />
          </div>
        );
      })}
      {menu && <AreaMenu menu={menu} onClose={() => setMenu(null)} />}
    </section>
  );
}

interface TabBodyProps {
  active: boolean;
  tab: Rec;
  objectId: string;
  owner: Rec | null;
  own: readonly PageRecord[];
  shown: PageRecord | null;
  tabPageId: string | null;
  sizes: { content: number; editor: number };
  wide: boolean;
  full: boolean;
  onChoose(id: string | null): void;
  onSavePage(content: string): void;
  onSaveContent(content: string): void;
}

/**
 * The body re-renders only when what it shows changes: a tab switch elsewhere
 * leaves it alone. Its handlers depend only on the compared values.
 */
const sameBody = (a: TabBodyProps, b: TabBodyProps): boolean =>
  a.active === b.active &&
  a.tab === b.tab &&
  a.owner === b.owner &&
  a.own === b.own &&
  a.shown === b.shown &&
  a.tabPageId === b.tabPageId &&
  a.sizes.content === b.sizes.content &&
  a.sizes.editor === b.sizes.editor &&
  a.wide === b.wide &&
  a.full === b.full;

const TabBody = memo(function TabBody(p: TabBodyProps) {
  const type = String(p.tab.type ?? "text");
  if (type === "text" && p.shown) return <NotesZone {...p} shown={p.shown} />;
  if (type === "files")
    return (
      <div className="qm-otabs__body" data-tab-body="files">
        <MaterialsList value={typeof p.tab.content === "string" ? p.tab.content : "[]"} onSave={p.onSaveContent} objectId={p.objectId} />
      </div>
    );
  if (type === "canvas")
    return (
      <div className="qm-otabs__body qm-otabs__canvas" data-tab-body="canvas" style={{ height: p.sizes.content }}>
        <CanvasEditor
          viewKey={`card:${String(p.tab.id)}`}
          value={p.tab.content}
          pageId={String(p.tab.id)}
          name={typeof p.tab.name === "string" && p.tab.name.trim() ? p.tab.name.trim() : null}
          height={p.sizes.content}
          embedded
          projectId={typeof p.owner?.projectId === "string" ? p.owner.projectId : null}
          {...(p.owner ? libraryImports(p.owner) : {})}
          ownerId={typeof p.owner?.id === "string" ? p.owner.id : null}
          onSave={p.onSaveContent}
          reviewOf={boardReviewsOf(String(p.tab.id))}
        />
      </div>
    );
  return (
    <div className="qm-otabs__body" data-tab-body="other">
      <p className="qm-dim">{t("page.not_found")}</p>
    </div>
  );
}, sameBody);

/** A counter that grows whenever the page is changed around its open editor. */
function useReloads(pageId: string): number {
  const [n, setN] = useState(0);
  useEffect(() => {
    const on = (e: Event) => {
      if ((e as CustomEvent<{ pageId?: string }>).detail?.pageId === pageId) setN((x) => x + 1);
    };
    window.addEventListener(PAGE_RELOAD, on);
    return () => window.removeEventListener(PAGE_RELOAD, on);
  }, [pageId]);
  return n;
}

function NotesZone(p: TabBodyProps & { shown: PageRecord }) {
  const reloads = useReloads(p.shown.id);
  const [treeOpen, setTreeOpen] = useState(() => (getUiPrefs().cardTree as { open?: boolean } | undefined)?.open !== false);
  const [listOpen, setListOpen] = useState(false);
  const fold = () => {
    patchUiPrefs({ cardTree: { open: !treeOpen } });
    setTreeOpen(!treeOpen);
  };
  const createChild = (id: string) => {
    const made = createChildPage(current()?.pages.find((x) => x.id === id));
    if (made) p.onChoose(made);
  };
  const remove = (id: string) => {
    const d = current();
    if (!d || id === p.tabPageId) return;
    // Into the trash with its sub-pages, as every other page delete does.
    persist(deleteNotesPage(d, id));
    if (id === p.shown.id) p.onChoose(null);
  };
  const upload = useMemo(() => uploadForOwner(p.owner), [p.owner]);
  return (
    <div className="qm-otabs__body qm-otabs__notes" data-tab-body="text" data-shown-page={p.shown.id}>
      {p.wide && treeOpen && (
        <aside className="qm-otabs__tree" data-card-tree>
          <header>
            <span>{t("page.tree.title")}</span>
            <button type="button" className="qm-icon-btn" title={t("page.tree.hide")} data-card-tree-fold onClick={fold}>
              ‹
            </button>
          </header>
          <PageTree pages={p.own} activeId={p.shown.id} onSelect={p.onChoose} onCreateChild={createChild} onDelete={remove} undeletableId={p.tabPageId} dense />
        </aside>
      )}
      {p.wide && !treeOpen && (
        <button type="button" className="qm-icon-btn qm-otabs__unfold" title={t("page.tree.show")} data-card-tree-fold onClick={fold}>
          ›
        </button>
      )}
      <div className="qm-otabs__page">
        {!p.wide && p.own.length > 1 && (
          <div className="qm-otabs__pagelist">
            <button type="button" className="qm-btn qm-btn--ghost" data-page-list onClick={() => setListOpen(!listOpen)}>
              {p.shown.title || t("common.untitled")} ▾
            </button>
            {listOpen && <PageList own={p.own} onPick={(id) => (p.onChoose(id), setListOpen(false))} />}
          </div>
        )}
        <LazyPageEditor key={`${p.shown.id}:${reloads}`} page={p.shown} onSave={({ content }) => p.onSavePage(content)} uploadFile={upload} minHeight={p.sizes.editor - 44} />
      </div>
    </div>
  );
}

function PageList({ own, onPick }: { own: readonly PageRecord[]; onPick(id: string): void }) {
  const depth = (page: PageRecord): number => {
    let n = 0;
    let at = page;
    const seen = new Set<string>();
    while (at.parentId && !seen.has(at.id)) {
      seen.add(at.id);
      const up = own.find((x) => x.id === at.parentId);
      if (!up) break;
      at = up;
      n += 1;
    }
    return n;
  };
  return (
    <div className="qm-otabs__pages" role="listbox">
      {own.map((page) => (
        <button key={page.id} type="button" className="qm-otabs__pageitem" style={{ paddingLeft: 8 + depth(page) * 14 }} onClick={() => onPick(page.id)}>
          {page.title || t("common.untitled")}
        </button>
      ))}
    </div>
  );
}
