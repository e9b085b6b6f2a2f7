// The rows of the works tree: directions, their projects, the tasks and
// notes of each, and, in the manage mode, the work items bound to them.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { slotLabels, taskSlots } from "../../core/model/slotEdits";
import { t } from "../../core/texts";

export type RowKind = "project" | "task" | "note" | "unit" | "group";

export interface TreeRow {
  id: string;
  label: string;
  depth: number;
  kind: RowKind;
  children: TreeRow[];
  record: Rec | null;
  /** A work item whose folder is gone. */
  lost: boolean;
}

export const manageMode = (doc: KestrixDocument): boolean => doc.settings.appMode !== "design";

const labelOf = (r: Rec): string => String(r.title ?? r.name ?? "") || t("common.untitled");

function objectRow(r: Rec, kind: "task" | "note", depth: number): TreeRow {
  const n = taskSlots(r).length;
  return { id: String(r.id), label: labelOf(r) + (n > 1 ? t("slot.tree_n", { v0: n }) : ""), depth, kind, children: [], record: r, lost: false };
}

function unitRow(u: Rec, depth: number, exists: ReadonlyMap<string, boolean>): TreeRow {
  const root = typeof u.root === "string" ? u.root : "";
  const lost = root !== "" && exists.get(root) === false;
  return { id: String(u.id), label: (String(u.name ?? "") || t("kind.task_title")) + (lost ? t("tree.link_lost") : ""), depth, kind: "unit", children: [], record: u, lost };
}

function byKey(list: readonly Rec[], key: string): Map<unknown, Rec[]> {
  const out = new Map<unknown, Rec[]>();
  for (const r of list) {
    const k = r[key];
    const group = out.get(k);
    if (group) group.push(r);
    else out.set(k, [r]);
  }
  return out;
}

export function worksTree(doc: KestrixDocument, exists: ReadonlyMap<string, boolean>): TreeRow[] {
  const manage = manageMode(doc);
  const units = Array.isArray(doc.units) ? (doc.units as Rec[]) : [];
  const projectIds = new Set(doc.projects.map((p) => p.id));
  const children = byKey(doc.projects, "parentId");
  const tasks = byKey(doc.tasks, "projectId");
  const notes = byKey(doc.notes, "projectId");
  const bound = byKey(units, "projectId");
  const projectRow = (p: Rec, depth: number): TreeRow => ({
    id: String(p.id),
    label: String(p.name ?? "") || t("common.untitled"),
    depth,
    kind: "project",
    record: p,
    lost: false,
    children: [
      ...(children.get(p.id) ?? []).map((c) => projectRow(c, depth + 1)),
      ...(tasks.get(p.id) ?? []).map((x) => objectRow(x, "task", depth + 1)),
      ...(notes.get(p.id) ?? []).map((x) => objectRow(x, "note", depth + 1)),
      ...(manage ? (bound.get(p.id) ?? []).map((u) => unitRow(u, depth + 1, exists)) : []),
    ],
  });
  const rows = doc.projects.filter((p) => !p.parentId).map((p) => projectRow(p, 0));
  const loose = manage ? units.filter((u) => !u.projectId || !projectIds.has(u.projectId)) : [];
  if (loose.length > 0)
    rows.push({ id: "__no_direction", label: t("proj.no_direction"), depth: 0, kind: "group", record: null, lost: false, children: loose.map((u) => unitRow(u, 1, exists)) });
  return rows;
}

export const unitRoots = (doc: KestrixDocument): string[] =>
  [...new Set((Array.isArray(doc.units) ? (doc.units as Rec[]) : []).map((u) => (typeof u.root === "string" ? u.root : "")).filter(Boolean))];

export function mediaCount(doc: KestrixDocument, id: string): number {
  const media = Array.isArray(doc.media) ? (doc.media as Rec[]) : [];
  let n = 0;
  for (const m of media) {
    const home = m.homeId ?? m.projectId;
    if (home === id || (m.projectId === id && m.projectId !== home)) n += 1;
  }
  return n;
}

export function rowTooltip(row: TreeRow, files: number): string {
  if ((row.kind === "task" || row.kind === "note") && row.record && taskSlots(row.record).length > 0) return [row.label, ...slotLabels(row.record)].join("\n");
  return row.label + (files > 0 ? t("tree.files_n", { v0: files }) : t("tree.no_files"));
}

/** Binding a work item to a project: only `projectId` changes, and nothing for its own project. */
export function bindUnit(doc: KestrixDocument, unitId: string, projectId: string | null): KestrixDocument | null {
  const units = Array.isArray(doc.units) ? (doc.units as Rec[]) : [];
  const unit = units.find((u) => u.id === unitId);
  if (!unit || (unit.projectId ?? null) === projectId) return null;
  return { ...doc, units: units.map((u) => (u.id === unitId ? { ...u, projectId, editedAt: new Date().toISOString() } : u)) } as KestrixDocument;
}
