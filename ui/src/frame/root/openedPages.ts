// Notes pages opened as their own tabs in the notes area. The list lives in
// memory only; the overview tab shows one of its pages at a time.
import type { KestrixDocument, WorkspaceTab } from "../../core/model/types";
import { t } from "../../core/texts";
import { isOverview, pageIdOfStripId, pageStripId } from "./tabs";

export { pageIdOfStripId, pageStripId };

/** Adds a page at the end of the list; the same list when it is there already or there is no page. */
export function openPage(list: readonly string[], pageId: string | null): string[] {
  if (pageId === null || list.includes(pageId)) return list as string[];
  return [...list, pageId];
}

/** The page that takes a closed page's place: the one now at its index, else the last one, else none. */
export const neighbour = (list: readonly string[], index: number): string | null => list[index] ?? list.at(-1) ?? null;

export interface PageView {
  list: string[];
  /** The page the overview tab shows afterwards (null: none). */
  shown: string | null;
}

export interface ClosedPage extends PageView {
  /** Puts the page back at its old index and shows it. */
  restore: (list: readonly string[]) => PageView;
}

/** Closes a page tab; null when the page is not in the list. */
export function closePage(list: readonly string[], pageId: string, shownPageId: string | null): ClosedPage | null {
  const index = list.indexOf(pageId);
  if (index < 0) return null;
  const rest = list.filter((id) => id !== pageId);
  const shown = shownPageId === pageId ? neighbour(rest, index) : shownPageId;
  const restore = (current: readonly string[]): PageView => {
    if (current.includes(pageId)) return { list: current as string[], shown: pageId };
    const at = Math.min(index, current.length);
    return { list: [...current.slice(0, at), pageId, ...current.slice(at)], shown: pageId };
  };
  return { list: rest, shown, restore };
}

/** Forgets pages that no longer exist; the same list when all do. */
export function keepExisting(list: readonly string[], doc: KestrixDocument): string[] {
  const ids = new Set(doc.pages.map((p) => p.id));
  const kept = list.filter((id) => ids.has(id));
  return kept.length === list.length ? (list as string[]) : kept;
}

const overviewOf = (doc: KestrixDocument): WorkspaceTab | undefined => doc.workspaces.docs.tabs.find(isOverview);

/** The page the overview tab shows, if any. */
export const overviewPage = (doc: KestrixDocument): string | null => overviewOf(doc)?.pageTabId ?? null;

/**
 * Lets the overview tab show a page (or nothing) and makes it active when a
 * page is given; the same document when nothing changes or there is no
 * overview tab.
 */
export function showInOverview(doc: KestrixDocument, pageId: string | null): KestrixDocument {
  const ws = doc.workspaces.docs;
  const tab = overviewOf(doc);
  if (!tab) return doc;
  const activeTabId = pageId === null ? ws.activeTabId : tab.id;
  if (tab.pageTabId === pageId && activeTabId === ws.activeTabId) return doc;
  const tabs = ws.tabs.map((x) => (x === tab ? { ...x, pageTabId: pageId } : x));
  return { ...doc, workspaces: { ...doc.workspaces, docs: { ...ws, tabs, activeTabId } } };
}

/**
 * The strip id that reads as selected: the page tab of the page the active
 * overview tab shows when that page is opened, else the active tab.
 */
export function activeStripId(doc: KestrixDocument, list: readonly string[]): string | null {
  const ws = doc.workspaces.docs;
  const tab = overviewOf(doc);
  if (tab && ws.activeTabId === tab.id && tab.pageTabId && list.includes(tab.pageTabId)) return pageStripId(tab.pageTabId);
  return ws.activeTabId;
}

/** A page tab's label: its title, "Без названия" when blank, "…" while it is not found. */
export function pageTabLabel(doc: KestrixDocument, pageId: string): string {
  const page = doc.pages.find((p) => p.id === pageId);
  if (!page) return "…";
  return page.title.trim() === "" ? t("common.untitled") : page.title;
}
