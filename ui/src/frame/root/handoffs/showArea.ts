// Bringing an area to the front on a page of the tab's document.
import type { Area, KestrixDocument, WorkspaceTab } from "../../../core/model/types";

/** The tab shows the page and the area becomes active. */
export function showInArea(doc: KestrixDocument, tab: WorkspaceTab, area: Area, pageId: string | null): KestrixDocument {
  const docs = doc.workspaces.docs;
  const tabs = docs.tabs.map((x) => (x.id === tab.id ? { ...x, pageTabId: pageId } : x));
  return { ...doc, workspaces: { ...doc.workspaces, active: area, docs: { ...docs, tabs, activeTabId: tab.id } } };
}

/**
 * The edit page also goes into the editor's own workspace, which the tab
 * strip does not show; the editor itself opens the page the documents tab
 * names, so that tab is pointed at it too.
 */
export function showEditPage(doc: KestrixDocument, tab: WorkspaceTab, editPageId: string): KestrixDocument {
  const shown = showInArea(doc, tab, "edit", editPageId);
  const edit = shown.workspaces.edit;
  const same = edit.tabs.find((x) => x.kind === tab.kind && x.objectId === tab.objectId);
  const entry: WorkspaceTab = same ? { ...same, pageTabId: editPageId } : { ...tab, pageTabId: editPageId };
  const tabs = same ? edit.tabs.map((x) => (x === same ? entry : x)) : [...edit.tabs, entry];
  return { ...shown, workspaces: { ...shown.workspaces, edit: { ...edit, tabs, activeTabId: entry.id } } };
}
