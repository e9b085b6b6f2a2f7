// What a task or note needs before it (its `deps`) and what it opens.
import { taskStatusOf } from "../../core/model/statuses";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import type { LinkItem } from "./windowParts";

const tabsOf = (r: Rec): unknown[] => (Array.isArray(r.tabs) ? r.tabs : []);
const asTask = (r: Rec): LinkItem => ({ kind: "task", id: String(r.id), title: String(r.title ?? ""), status: taskStatusOf(r), tabs: tabsOf(r) });
const asNote = (r: Rec): LinkItem => ({
  kind: "note",
  id: String(r.id),
  title: typeof r.title === "string" && r.title.trim() !== "" ? r.title : t("common.untitled"),
  status: "note",
  tabs: tabsOf(r),
});

export function linkInputs(doc: KestrixDocument, record: Rec): LinkItem[] {
  const deps = Array.isArray(record.deps) ? record.deps : [];
  const out: LinkItem[] = [];
  for (const id of deps) {
    const task = doc.tasks.find((x) => x.id === id);
    if (task) out.push(asTask(task));
    else {
      const note = doc.notes.find((x) => x.id === id);
      if (note) out.push(asNote(note));
    }
  }
  return out;
}

export function linkOutputs(doc: KestrixDocument, id: string): LinkItem[] {
  const needs = (r: Rec) => Array.isArray(r.deps) && r.deps.includes(id);
  return [...doc.tasks.filter(needs).map(asTask), ...doc.notes.filter(needs).map(asNote)];
}

export type OpenObject = { kind: "task" | "note"; id: string };

/** The back stack of windows opened one from another. */
export function pushBack(stack: readonly OpenObject[], current: OpenObject | null): OpenObject[] {
  return current ? [...stack, current] : [...stack];
}
