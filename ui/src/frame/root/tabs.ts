// Document tabs of the shared strip: opening, closing with a one-step
// restore, pruning tabs whose object is gone, and their labels.
import type { Area, KestrixDocument, Rec, RecentEntry, TabKind, Workspace, WorkspaceTab } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";

export const RECENT_KEEP = 12;
export const OVERVIEW_ID = "overview";

const sameEntry = (a: { kind: string; objectId: string; pageTabId: string | null }, b: typeof a): boolean =>
  a.kind === b.kind && a.objectId === b.objectId && (a.pageTabId ?? null) === (b.pageTabId ?? null);

const withDocs = (doc: KestrixDocument, docs: Workspace): KestrixDocument => ({
  ...doc,
  workspaces: { ...doc.workspaces, docs },
});

export const isOverview = (tab: WorkspaceTab): boolean => tab.kind === "overview";

/** The overview tab always leads the list; it becomes active when nothing is. */
export function withOverview(ws: Workspace): Workspace {
  const has = ws.tabs.some(isOverview);
  const tabs = has ? ws.tabs : [{ id: uid(), kind: "overview" as const, objectId: OVERVIEW_ID, pageTabId: null }, ...ws.tabs];
  const activeOk = ws.activeTabId !== null && tabs.some((x) => x.id === ws.activeTabId);
  if (has && activeOk) return ws;
  return { ...ws, tabs, activeTabId: activeOk ? ws.activeTabId : tabs[0]!.id };
}

/** The tabs an area shows: only the notes area shows the overview tab. */
export const shownTabs = (ws: Workspace, area: string): WorkspaceTab[] =>
  area === "notes" ? ws.tabs : ws.tabs.filter((x) => !isOverview(x));

export function openTab(doc: KestrixDocument, kind: TabKind, objectId: string, pageTabId: string | null): KestrixDocument {
  const ws = doc.workspaces.docs;
  const tab: WorkspaceTab = { id: uid(), kind, objectId, pageTabId };
  return withDocs(doc, {
    tabs: [...ws.tabs, tab],
    activeTabId: tab.id,
    recent: ws.recent.filter((r) => !sameEntry(r, tab)),
  });
}

const UNIT_OPEN_ORDER = ["notes", "canvas", "edit", "review"] as const;

/** The unit's tab made active (reused or added) in the asked area when the unit has it on, else in its first area. */
export function openUnitTab(doc: KestrixDocument, unit: Rec, area: Area | null = null): KestrixDocument {
  const areas = (unit.areas ?? {}) as Rec;
  const shown: Area = area !== null && areas[area] === true ? area : (UNIT_OPEN_ORDER.find((a) => areas[a] === true) ?? "notes");
  const id = String(unit.id);
  const tab = doc.workspaces.docs.tabs.find((x) => x.kind === "unit" && x.objectId === id);
  const first = Array.isArray(unit.tabs) ? (unit.tabs as Rec[]).find((x) => x && x.id !== undefined) : undefined;
  const next = tab ? selectTab(doc, tab.id) : openTab(doc, "unit", id, first ? String(first.id) : null);
  return { ...next, workspaces: { ...next.workspaces, active: shown } };
}

export function selectTab(doc: KestrixDocument, id: string): KestrixDocument {
  const ws = doc.workspaces.docs;
  if (ws.activeTabId === id || !ws.tabs.some((x) => x.id === id)) return doc;
  return withDocs(doc, { ...ws, activeTabId: id });
}

export interface Closed {
  doc: KestrixDocument;
  /** Puts the tab back where it was; null when nothing may come back. */
  restore: ((doc: KestrixDocument) => KestrixDocument) | null;
  tab: WorkspaceTab | null;
}

/**
 * Closes a tab. A unit opened only to look at it (`ask` false) leaves the
 * document with its pages and review sessions, and cannot come back.
 */
export function closeTab(doc: KestrixDocument, id: string, now: Date = new Date()): Closed {
  const ws = doc.workspaces.docs;
  const index = ws.tabs.findIndex((x) => x.id === id);
  const tab = index < 0 ? undefined : ws.tabs[index];
  if (!tab || isOverview(tab)) return { doc, restore: null, tab: null };
  const tabs = ws.tabs.filter((x) => x.id !== id);
  const activeTabId = ws.activeTabId === id ? (tabs[0]?.id ?? null) : ws.activeTabId;
  const entry: RecentEntry = { kind: tab.kind, objectId: tab.objectId, pageTabId: tab.pageTabId, at: now.toISOString() };
  const recent = [entry, ...ws.recent.filter((r) => !sameEntry(r, entry))].slice(0, RECENT_KEEP);
  let next = withDocs(doc, { tabs, activeTabId, recent });
  const unit = tab.kind === "unit" ? doc.units.find((u) => u.id === tab.objectId) : undefined;
  if (unit && unit.ask === false) {
    next = dropUnit(next, tab.objectId);
    return { doc: next, restore: null, tab };
  }
  const restore = (current: KestrixDocument): KestrixDocument => {
    const cws = current.workspaces.docs;
    if (cws.tabs.some((x) => x.id === tab.id)) return current;
    const at = Math.min(index, cws.tabs.length);
    const back = [...cws.tabs.slice(0, at), tab, ...cws.tabs.slice(at)];
    return withDocs(current, { tabs: back, activeTabId: tab.id, recent: cws.recent.filter((r) => !sameEntry(r, tab)) });
  };
  return { doc: next, restore, tab };
}

export function dropUnit(doc: KestrixDocument, unitId: string): KestrixDocument {
  const ws = doc.workspaces.docs;
  return {
    ...doc,
    units: doc.units.filter((u) => u.id !== unitId),
    pages: doc.pages.filter((p) => !(p.ownerKind === "unit" && p.ownerId === unitId)),
    reviews: doc.reviews.filter((r) => r.unitId !== unitId),
    workspaces: {
      ...doc.workspaces,
      docs: { ...ws, recent: ws.recent.filter((r) => !(r.kind === "unit" && r.objectId === unitId)) },
    },
  };
}

export function findObject(doc: KestrixDocument, kind: TabKind, id: string): Rec | undefined {
  const list = kind === "unit" ? doc.units : kind === "space" ? doc.spaces : kind === "task" ? doc.tasks : kind === "note" ? doc.notes : [];
  return list.find((r) => r.id === id);
}

const exists = (doc: KestrixDocument, tab: WorkspaceTab): boolean =>
  isOverview(tab) || findObject(doc, tab.kind, tab.objectId) !== undefined;

function pruneOne(doc: KestrixDocument, ws: Workspace): Workspace {
  const tabs = ws.tabs.filter((x) => exists(doc, x));
  if (tabs.length === ws.tabs.length) return ws;
  const activeTabId = tabs.some((x) => x.id === ws.activeTabId) ? ws.activeTabId : (tabs[0]?.id ?? null);
  return { ...ws, tabs, activeTabId };
}

/** Drops the tabs of `docs` and `three` whose object is gone; the same document when none is. */
export function pruneTabs(doc: KestrixDocument): KestrixDocument {
  const docs = pruneOne(doc, doc.workspaces.docs);
  const three = pruneOne(doc, doc.workspaces.three);
  if (docs === doc.workspaces.docs && three === doc.workspaces.three) return doc;
  return { ...doc, workspaces: { ...doc.workspaces, docs, three } };
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function tabLabel(doc: KestrixDocument, tab: WorkspaceTab): string {
  if (isOverview(tab)) return t("nav.overview");
  if (tab.pageTabId) {
    const page = doc.pages.find((p) => p.id === tab.pageTabId);
    if (page) return page.title || t("common.untitled");
  }
  const found = findObject(doc, tab.kind, tab.objectId);
  if (!found) return "…";
  if (tab.kind === "unit") return text(found.name) || t("kind.task_title");
  if (tab.kind === "space") return text(found.name) || t("kind.space");
  return text(found.title) || t("common.untitled");
}


// ---- Reordering, renaming, opening a page ------------------------------

/** Strip ids of opened page tabs carry this prefix before the page id. */
export const PAGE_TAB_PREFIX = "pg:";

export const pageStripId = (pageId: string): string => PAGE_TAB_PREFIX + pageId;

export const pageIdOfStripId = (id: string): string | null => (id.startsWith(PAGE_TAB_PREFIX) ? id.slice(PAGE_TAB_PREFIX.length) : null);

export interface Reordered {
  doc: KestrixDocument;
  openedPages: string[];
}

const sameList = (a: readonly string[], b: readonly string[]): boolean => a.length === b.length && a.every((x, i) => x === b[i]);

/**
 * Applies a new order of the tabs an area shows. The overview tab stays put,
 * page tabs move among themselves to the front of the opened list, and the
 * document tabs are written back into the slots the shown tabs held, so tabs
 * that this area hides keep their places.
 */
export function reorderTabs(doc: KestrixDocument, area: string, newShownOrder: readonly string[], openedPages: readonly string[]): Reordered {
  const order = [...new Set(newShownOrder)];
  const pages = order.map(pageIdOfStripId).filter((id): id is string => id !== null && openedPages.includes(id));
  const nextPages = [...pages, ...openedPages.filter((id) => !pages.includes(id))];

  const ws = doc.workspaces.docs;
  const movable = new Set(shownTabs(ws, area).filter((x) => !isOverview(x)).map((x) => x.id));
  const slots = ws.tabs.flatMap((x, i) => (movable.has(x.id) ? [i] : []));
  const wanted = order.filter((id) => movable.has(id));
  // Shown tabs the new order forgot keep their relative order after the rest.
  for (const i of slots) if (!wanted.includes(ws.tabs[i]!.id)) wanted.push(ws.tabs[i]!.id);
  const byId = new Map(ws.tabs.map((x) => [x.id, x]));
  const tabs = [...ws.tabs];
  slots.forEach((slot, k) => {
    tabs[slot] = byId.get(wanted[k]!)!;
  });

  const tabsSame = tabs.every((x, i) => x === ws.tabs[i]);
  return {
    doc: tabsSame ? doc : withDocs(doc, { ...ws, tabs }),
    openedPages: sameList(nextPages, openedPages) ? (openedPages as string[]) : nextPages,
  };
}

/** Renames the space a space tab shows; blank names and other kinds change nothing. */
export function renameTab(doc: KestrixDocument, tabId: string, name: string): KestrixDocument {
  const tab = doc.workspaces.docs.tabs.find((x) => x.id === tabId);
  const clean = name.trim();
  if (!tab || tab.kind !== "space" || clean === "") return doc;
  const space = doc.spaces.find((s) => s.id === tab.objectId);
  if (!space || space.name === clean) return doc;
  return { ...doc, spaces: doc.spaces.map((s) => (s === space ? { ...s, name: clean } : s)) };
}

const PAGE_OWNERS: readonly TabKind[] = ["task", "note", "unit"];

/**
 * Shows a notes page in the tab of its owner (a new tab when the owner has
 * none) or, for a free page, in the overview tab, and makes the notes area
 * active. Null when nothing may or needs to change.
 */
export function openPageFromEvent(doc: KestrixDocument, pageId: string, notesEnabled: boolean): KestrixDocument | null {
  if (!notesEnabled) return null;
  const page = doc.pages.find((p) => p.id === pageId);
  if (!page) return null;
  const ws = doc.workspaces.docs;
  const owned = page.ownerKind !== null && PAGE_OWNERS.includes(page.ownerKind as TabKind) && page.ownerId !== null;
  let tab: WorkspaceTab | undefined;
  let tabs = ws.tabs;
  if (owned) {
    const kind = page.ownerKind as TabKind;
    const ownerId = page.ownerId as string;
    if (!findObject(doc, kind, ownerId)) return null;
    tab = ws.tabs.find((x) => x.kind === kind && x.objectId === ownerId);
    if (!tab) {
      tab = { id: uid(), kind, objectId: ownerId, pageTabId: null };
      tabs = [...tabs, tab];
    }
  } else {
    tab = ws.tabs.find(isOverview);
    if (!tab) return null;
  }
  const shown = tab.pageTabId === pageId ? tab : { ...tab, pageTabId: pageId };
  if (shown === tab && tabs === ws.tabs && ws.activeTabId === tab.id && doc.workspaces.active === "notes") return null;
  const id = tab.id;
  return {
    ...doc,
    workspaces: {
      ...doc.workspaces,
      active: "notes",
      docs: { ...ws, tabs: tabs.map((x) => (x.id === id ? shown : x)), activeTabId: id },
    },
  };
}
