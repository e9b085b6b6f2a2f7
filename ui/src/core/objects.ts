// Ways into an object or a place of the interface from anywhere: the manage
// area opens task and note cards, an area opens an object's document, the
// settings window opens at a section.
import { AREAS } from "./model/defaults";
import { isRec, type Area, type KestrixDocument, type Rec, type WorkspaceTab } from "./model/types";
import { nowIso, uid } from "./model/uid";
import { createPage, firstRootPage } from "./pages";
import { t } from "./texts";

/** The area exists and the document does not switch it off. */
export function isAreaEnabled(doc: KestrixDocument, area: string): boolean {
  if (!(AREAS as readonly string[]).includes(area)) return false;
  const on = doc.settings.workspacesEnabled;
  return !(isRec(on) && on[area] === false);
}

export function openSettingsSection(cat: string): void {
  window.dispatchEvent(new CustomEvent("qn-open-settings", { detail: { cat } }));
}

/** Asks the manage area to open the card and makes it the active area; null for anything else. */
export function openObjectCard(doc: KestrixDocument, kind: string, id: string): KestrixDocument | null {
  if (kind !== "task" && kind !== "note") return null;
  const list = kind === "task" ? doc.tasks : doc.notes;
  if (!list.some((r) => r.id === id)) return null;
  window.dispatchEvent(new CustomEvent("qn-open-object", { detail: { kind, objectId: id } }));
  return { ...doc, workspaces: { ...doc.workspaces, active: "manage" } };
}

export type DocArea = "canvas" | "edit" | "notes";
const DOC_AREAS: readonly string[] = ["canvas", "edit", "notes"];
const tabsOf = (r: Rec): Rec[] => (Array.isArray(r.tabs) ? (r.tabs as Rec[]) : []);

/** The object's document of the area: an existing page or tab, else a new one written into `doc`. */
function areaDocumentOf(doc: KestrixDocument, kind: "task" | "note", objectId: string, area: DocArea, wanted: string | null) {
  if (area === "notes") {
    const own = (wanted ? doc.pages.find((p) => p.id === wanted && p.ownerKind === kind && p.ownerId === objectId) : undefined) ?? firstRootPage(doc.pages, kind, objectId);
    if (own) return { doc, shown: own.id };
    const page = createPage({ title: t("area.notes"), ownerKind: kind, ownerId: objectId });
    return { doc: { ...doc, pages: [...doc.pages, page] }, shown: page.id };
  }
  const key = kind === "task" ? "tasks" : "notes";
  const owner = doc[key].find((r) => r.id === objectId)!;
  const tabs = tabsOf(owner);
  const found = (wanted ? tabs.find((x) => x.id === wanted) : undefined) ?? tabs.find((x) => x.type === area);
  if (found) return { doc, shown: String(found.id) };
  const tab = { id: uid(), name: `${t(`area.${area}`)} 1`, type: area, content: "" };
  const patched = { ...owner, tabs: [...tabs, tab], ...(kind === "note" ? { updatedAt: nowIso() } : {}) };
  return { doc: { ...doc, [key]: doc[key].map((r) => (r === owner ? patched : r)) }, shown: tab.id };
}

/**
 * Opens the object's canvas, edit or notes document in its area: the tab of
 * the object (reused when it has one) shows it and is active, the area is the
 * active one, and the object leaves the recent list. Null when the area is
 * unknown or switched off or the object is missing.
 */
export function openAreaDocument(doc: KestrixDocument, kind: "task" | "note", objectId: string, area: string, id: string | null = null): KestrixDocument | null {
  if (!DOC_AREAS.includes(area) || !isAreaEnabled(doc, area)) return null;
  if (!(kind === "task" ? doc.tasks : doc.notes).some((r) => r.id === objectId)) return null;
  const { doc: next, shown } = areaDocumentOf(doc, kind, objectId, area as DocArea, id);
  const ws = next.workspaces.docs;
  const mine = (x: { kind: string; objectId: string }) => x.kind === kind && x.objectId === objectId;
  const old = ws.tabs.find(mine);
  const tab: WorkspaceTab = old ? { ...old, pageTabId: shown } : { id: uid(), kind, objectId, pageTabId: shown };
  const tabs = old ? ws.tabs.map((x) => (x === old ? tab : x)) : [...ws.tabs, tab];
  return {
    ...next,
    workspaces: { ...next.workspaces, active: area as Area, docs: { tabs, activeTabId: tab.id, recent: ws.recent.filter((r) => !mine(r)) } },
  };
}
