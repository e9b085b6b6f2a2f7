// The list form of the project map: stages and notes of the project set,
// sorted five ways, linked by dragging a handle (no cycle check here, by
// design: the list lets the user draw what the board would refuse).
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { taskStatusOf } from "../../core/model/statuses";
import { boardProjects, depsOf } from "../graph/graphModel";

export type SortMode = "order" | "date" | "deadline" | "prio" | "name";
export const SORT_MODES: readonly { id: SortMode; label: string }[] = [
  { id: "order", label: "sort.logic" },
  { id: "date", label: "sort.date" },
  { id: "deadline", label: "sort.deadline" },
  { id: "prio", label: "sort.priority" },
  { id: "name", label: "sort.name" },
];

export interface ListItem {
  kind: "task" | "note";
  id: string;
  record: Rec;
  title: string;
  deps: string[];
}

export function listItems(doc: KestrixDocument, filter: string | null): { tasks: ListItem[]; notes: ListItem[]; map: Map<string, ListItem> } {
  const projects = boardProjects(doc, filter);
  const inSet = (r: Rec) => projects.has(String(r.projectId ?? ""));
  const item = (kind: "task" | "note", r: Rec): ListItem => ({
    kind,
    id: String(r.id),
    record: r,
    title: String(r.title ?? "") || (kind === "note" ? t("common.untitled") : ""),
    deps: depsOf(r),
  });
  const tasks = doc.tasks.filter((x) => inSet(x) && x.noPlan !== true).map((x) => item("task", x));
  const notes = doc.notes.filter(inSet).map((x) => item("note", x));
  return { tasks, notes, map: new Map([...tasks, ...notes].map((i) => [i.id, i])) };
}

/** Depth: 0 without inputs among the items, else one past the deepest input; a cycle or a chain past 40 counts 0. */
export function listDepths(map: ReadonlyMap<string, ListItem>): Map<string, number> {
  const memo = new Map<string, number>();
  const walking = new Set<string>();
  const depth = (id: string, level: number): number => {
    const known = memo.get(id);
    if (known !== undefined) return known;
    const item = map.get(id);
    if (!item || level > 40 || walking.has(id)) return 0;
    walking.add(id);
    const inputs = item.deps.filter((d) => map.has(d) && d !== id);
    const out = inputs.length === 0 ? 0 : 1 + Math.max(...inputs.map((d) => depth(d, level + 1)));
    walking.delete(id);
    memo.set(id, out);
    return out;
  };
  for (const id of map.keys()) depth(id, 0);
  return memo;
}

const byTitle = (a: ListItem, b: ListItem) => a.title.localeCompare(b.title);
const text = (v: unknown, none: string) => (typeof v === "string" && v ? v : none);
const prio = (r: Rec) => (r.meeting === true ? 10 : 0) + (r.important === true ? 1 : 0) + (r.urgent === true ? 1 : 0);

export function sortItems(items: readonly ListItem[], mode: SortMode, depths: ReadonlyMap<string, number>): ListItem[] {
  const out = items.slice();
  if (mode === "order") out.sort((a, b) => (depths.get(a.id) ?? 0) - (depths.get(b.id) ?? 0) || byTitle(a, b));
  else if (mode === "date") out.sort((a, b) => text(a.record.date, "9999").localeCompare(text(b.record.date, "9999")));
  else if (mode === "deadline") out.sort((a, b) => text(a.record.deadline, "9999").localeCompare(text(b.record.deadline, "9999")));
  else if (mode === "prio") out.sort((a, b) => prio(b.record) - prio(a.record));
  else out.sort(byTitle);
  return out;
}

/** The deps of the target after the source was dropped on it; null when nothing changes. */
export function listLink(map: ReadonlyMap<string, ListItem>, sourceId: string, targetId: string): string[] | null {
  const target = map.get(targetId);
  if (!target || sourceId === targetId || !map.has(sourceId) || target.deps.includes(sourceId)) return null;
  return [...target.deps, sourceId];
}

/** An input task not done yet holds the row. */
export const listWaits = (map: ReadonlyMap<string, ListItem>, item: ListItem): boolean =>
  item.deps.some((d) => {
    const input = map.get(d);
    return !!input && input.kind === "task" && taskStatusOf(input.record) !== "done";
  });
