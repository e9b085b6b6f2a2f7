// The recently closed tabs as the palette lists them: each entry resolved to
// a title, the page it showed and where it belongs. Entries whose object is
// gone, or whose remembered page is, are left out.
import type { KestrixDocument, Rec, RecentEntry, TabKind } from "../../core/model/types";
import { t } from "../../core/texts";
import type { ClosedTab } from "../palette/sections";

export interface ResolvedRecent {
  kind: TabKind;
  objectId: string;
  pageTabId: string | null;
  at: RecentEntry["at"];
  title: string;
  pageName: string;
  scope: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const byId = (list: readonly Rec[], id: unknown): Rec | undefined =>
  id === null || id === undefined ? undefined : list.find((r) => r.id === id);

const projectName = (doc: KestrixDocument, id: unknown): string => text(byId(doc.projects, id)?.name) || t("obj.unbound_lc");

/** The name of a page an object shows: one of its own page tabs, else a notes page; null when it is gone. */
function pageName(doc: KestrixDocument, owner: Rec, pageId: string): string | null {
  const own = Array.isArray(owner.tabs) ? (owner.tabs as unknown[]).find((x) => (x as Rec | null)?.id === pageId) : undefined;
  if (own) {
    const tab = own as Rec;
    return text(tab.name) || text(doc.pages.find((p) => p.id === tab.pageId)?.title);
  }
  const page = doc.pages.find((p) => p.id === pageId);
  return page ? page.title : null;
}

function resolveOne(doc: KestrixDocument, entry: RecentEntry, designMode: boolean): ResolvedRecent | null {
  const base = { kind: entry.kind, objectId: entry.objectId, pageTabId: entry.pageTabId ?? null, at: entry.at };
  if (entry.kind === "unit") {
    const unit = byId(doc.units, entry.objectId);
    if (!unit) return null;
    // In design mode a unit bound to a living project is reached through that project.
    if (designMode && byId(doc.projects, unit.projectId)) return null;
    return { ...base, title: text(unit.name) || t("kind.task_title"), pageName: "", scope: text(unit.root) || t("kind.task_lc") };
  }
  if (entry.kind === "space") {
    const space = byId(doc.spaces, entry.objectId);
    if (!space) return null;
    return { ...base, title: text(space.name) || t("kind.space"), pageName: "", scope: projectName(doc, space.projectId) };
  }
  if (entry.kind === "task" || entry.kind === "note") {
    const owner = byId(entry.kind === "task" ? doc.tasks : doc.notes, entry.objectId);
    if (!owner) return null;
    const page = base.pageTabId === null ? "" : pageName(doc, owner, base.pageTabId);
    if (page === null) return null;
    return { ...base, title: text(owner.title) || t("common.untitled"), pageName: page, scope: projectName(doc, owner.projectId) };
  }
  return null;
}

/** The recent list of the shared tabs, newest first, resolved for display. */
export function resolveRecent(doc: KestrixDocument, designMode: boolean): ResolvedRecent[] {
  return doc.workspaces.docs.recent.flatMap((entry) => resolveOne(doc, entry, designMode) ?? []);
}

/** Empties the recent list; the same document when it is empty already. */
export function clearRecent(doc: KestrixDocument): KestrixDocument {
  const ws = doc.workspaces.docs;
  if (ws.recent.length === 0) return doc;
  return { ...doc, workspaces: { ...doc.workspaces, docs: { ...ws, recent: [] } } };
}

const closedAt = (at: RecentEntry["at"], now: number): number => {
  const ms = typeof at === "number" ? at : typeof at === "string" ? Date.parse(at) : NaN;
  return Number.isFinite(ms) ? ms : now;
};

/** The palette's rows of closed tabs; `open` reopens one (the root's openTab). */
export function recentForPalette(
  doc: KestrixDocument,
  designMode: boolean,
  open: (entry: ResolvedRecent) => void,
  now: number = Date.now(),
): ClosedTab[] {
  return resolveRecent(doc, designMode).map((e) => ({
    key: `${e.kind}:${e.objectId}:${e.pageTabId ?? ""}`,
    title: e.title,
    page: e.pageName,
    scope: e.scope,
    closedAt: closedAt(e.at, now),
    reopen: () => open(e),
  }));
}
