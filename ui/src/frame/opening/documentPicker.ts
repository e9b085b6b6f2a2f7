// What the document picker lists: every task and note (and, in the canvas,
// every space board) with its scope, its pages of the needed kind and
// whether it opens; a search reaches across all scopes.
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";

export type NeedKind = "canvas" | "edit" | "three" | "any";
export type PickKind = "task" | "note" | "space";

export interface PickItem {
  id: string;
  kind: PickKind;
  title: string;
  projectId: string | null;
  pages: number;
  openable: boolean;
  time: string;
}

/** "all", "unbound" or a project (a direction takes its projects' items too). */
export type PickScope = string;

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const idOf = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const tabsOf = (r: Rec): Rec[] => (Array.isArray(r.tabs) ? r.tabs.filter(isRec) : []);

export function pickerItems(doc: KestrixDocument, need: NeedKind): PickItem[] {
  const of = (r: Rec, kind: PickKind): PickItem => {
    const pages = need === "any" ? tabsOf(r).length : tabsOf(r).filter((x) => x.type === need).length;
    return {
      id: idOf(r.id),
      kind,
      title: text(r.title) || text(r.name),
      projectId: idOf(r.projectId) || null,
      pages,
      openable: need === "any" || pages > 0,
      time: text(r.updatedAt) || text(r.doneAt) || text(r.date),
    };
  };
  const items = [...doc.tasks.map((r) => of(r, "task")), ...doc.notes.map((r) => of(r, "note"))];
  if (need === "canvas") {
    for (const s of doc.spaces) items.push({ id: idOf(s.id), kind: "space", title: text(s.name), projectId: idOf(s.projectId) || null, pages: 1, openable: true, time: text(s.updatedAt) });
  }
  return items.filter((i) => i.id !== "");
}

const collator = new Intl.Collator("ru", { sensitivity: "base", numeric: true });

/** The projects a scope covers: the project and, for a direction, its projects. */
function scopeIds(doc: KestrixDocument, scope: PickScope): Set<string> {
  const ids = new Set([scope]);
  for (const p of doc.projects) if (idOf(p.parentId) === scope) ids.add(idOf(p.id));
  return ids;
}

/** With a search every match from all scopes, else the scope's items; openable first, then by title. */
export function pickerList(doc: KestrixDocument, items: readonly PickItem[], search: string, scope: PickScope): PickItem[] {
  const q = search.trim().toLowerCase();
  let kept: PickItem[];
  if (q !== "") kept = items.filter((i) => i.title.toLowerCase().includes(q));
  else if (scope === "all") kept = [...items];
  else if (scope === "unbound") kept = items.filter((i) => i.projectId === null);
  else {
    const ids = scopeIds(doc, scope);
    kept = items.filter((i) => i.projectId !== null && ids.has(i.projectId));
  }
  return kept.sort((a, b) => Number(b.openable) - Number(a.openable) || collator.compare(a.title, b.title));
}
