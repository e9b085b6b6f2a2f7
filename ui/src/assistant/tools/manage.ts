// The manage tools: the tree of directions and projects, the task list
// with its filters, new projects and tasks, a task's changes and its
// logged time. Writes go through the manage area's own operations, so the
// area's undo and saving hold for them as for the user's edits.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import type { ToolDef } from "../tools";
import type { ToolContext } from "./context";
import { fail, findByName, parseTime, projectName, statusByLabel, statusLabels, str, taskTitle, taskView, timeError, trimmed } from "./lookup";
import { b, n, namedTool, s, type schema } from "./schema";

export const TASKS_SHOWN = 60;
const LOG_SHOWN = 40;
const DAY_END = 1440;

const projectsOf = (doc: KestrixDocument | null): Rec[] => doc?.projects ?? [];
const tasksOf = (doc: KestrixDocument | null): Rec[] => doc?.tasks ?? [];
const findProject = (doc: KestrixDocument | null, q: unknown) => findByName(projectsOf(doc), q, projectName);
const findTask = (doc: KestrixDocument | null, q: unknown) => findByName(tasksOf(doc), q, taskTitle);

function node(doc: KestrixDocument | null, p: Rec) {
  return {
    id: str(p.id),
    name: projectName(p),
    kind: typeof p.parentId === "string" && p.parentId !== "" ? t("tool.kind.project") : t("tool.kind.direction"),
    projects: projectsOf(doc).filter((c) => c.parentId === p.id).map((c) => ({ id: str(c.id), name: projectName(c) })),
    tasks: tasksOf(doc).filter((x) => x.projectId === p.id).map((x) => taskView(doc, x)),
  };
}

function listStructure(ctx: () => ToolContext, args: Rec) {
  const doc = ctx().getData();
  if (trimmed(args.project) !== "") {
    const p = findProject(doc, args.project);
    return p ? { ok: true, tree: [node(doc, p)] } : fail(t("tool.err.no_branch", { v0: str(args.project) }));
  }
  const top = projectsOf(doc).filter((p) => typeof p.parentId !== "string" || p.parentId === "");
  return { ok: true, tree: top.map((p) => node(doc, p)) };
}

const noStatus = (doc: KestrixDocument | null, q: unknown) => fail(t("tool.err.no_status", { v0: str(q), v1: statusLabels(doc).join(", ") }));

function listTasks(ctx: () => ToolContext, args: Rec) {
  const doc = ctx().getData();
  let list = tasksOf(doc);
  if (trimmed(args.project) !== "") {
    const p = findProject(doc, args.project);
    if (!p) return fail(t("tool.err.no_project", { v0: str(args.project) }));
    list = list.filter((x) => x.projectId === p.id);
  }
  if (trimmed(args.status) !== "") {
    const id = statusByLabel(doc, args.status);
    if (!id) return noStatus(doc, args.status);
    list = list.filter((x) => x.status === id);
  }
  if (typeof args.done === "boolean") list = list.filter((x) => (x.done === true) === args.done);
  const from = trimmed(args.from);
  const to = trimmed(args.to);
  const deadline = (x: Rec) => (typeof x.deadline === "string" ? x.deadline : "");
  if (from) list = list.filter((x) => deadline(x) !== "" && deadline(x) >= from);
  if (to) list = list.filter((x) => deadline(x) !== "" && deadline(x) <= to);
  return { ok: true, total: list.length, shown: list.slice(0, TASKS_SHOWN).map((x) => taskView(doc, x)) };
}

function createProject(ctx: () => ToolContext, args: Rec) {
  const c = ctx();
  const name = trimmed(args.name);
  if (name === "") return fail(t("tool.err.no_name"));
  const doc = c.getData();
  const same = findByName(projectsOf(doc), name, projectName);
  if (same && (same.id === name || projectName(same).trim().toLowerCase() === name.toLowerCase())) {
    const ref = { kind: "project", id: str(same.id), label: projectName(same) };
    return { ok: true, project: { id: ref.id, name: ref.label, parent: same.parentId ?? null }, note: t("tool.note.project_exists"), ref };
  }
  let parentId: string | null = null;
  if (trimmed(args.parent) !== "") {
    const parent = findProject(doc, args.parent);
    if (!parent) return fail(t("tool.err.no_direction", { v0: str(args.parent) }));
    // Projects nest one level: a project named as the parent gives its own direction.
    parentId = typeof parent.parentId === "string" && parent.parentId !== "" ? parent.parentId : str(parent.id);
  }
  const id = c.manage?.addProject({ name, parentId, deadline: trimmed(args.deadline) || null }) ?? null;
  if (!id) return fail(t("tool.err.project_write"));
  return { ok: true, project: { id, name, parent: parentId }, ref: { kind: "project", id, label: name } };
}

const hoursOf = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : null);
const endFrom = (start: number, hours: number) => Math.min(DAY_END, start + Math.round(hours * 60));

function createTask(ctx: () => ToolContext, args: Rec) {
  const c = ctx();
  const doc = c.getData();
  const title = trimmed(args.title);
  if (title === "") return fail(t("tool.err.no_name"));
  const project = findProject(doc, args.project);
  if (!project) return fail(t("tool.err.no_project_ask", { v0: str(args.project) }));
  let status: string | null = null;
  if (trimmed(args.status) !== "") {
    status = statusByLabel(doc, args.status);
    if (!status) return noStatus(doc, args.status);
  }
  const hours = hoursOf(args.hours) ?? 1;
  const start = parseTime(args.start);
  if (start === undefined) return fail(timeError(args.start));
  const end = parseTime(args.end);
  if (end === undefined) return fail(timeError(args.end));
  const endMin = end ?? (start !== null ? endFrom(start, hours) : null);
  const fields: Rec = {
    title,
    projectId: project.id,
    deadline: trimmed(args.deadline) || null,
    date: trimmed(args.date) || null,
    estimate: hours,
    startMin: start,
    endMin,
  };
  if (status) fields.status = status;
  const id = c.manage?.addTask(fields) ?? null;
  const made = id ? tasksOf(c.getData()).find((x) => x.id === id) : null;
  if (!id || !made) return fail(t("tool.err.task_write"));
  return { ok: true, task: taskView(c.getData(), made), ref: { kind: "task", id, label: title } };
}

function timePatch(task: Rec, args: Rec, patch: Rec): string | null {
  if (typeof args.start === "string") {
    const start = parseTime(args.start);
    if (start === undefined) return timeError(args.start);
    patch.startMin = start;
  }
  if (typeof args.end === "string") {
    const end = parseTime(args.end);
    if (end === undefined) return timeError(args.end);
    patch.endMin = end;
  }
  const start = patch.startMin;
  if (typeof start === "number" && !("endMin" in patch)) {
    const oldStart = task.startMin;
    const oldEnd = task.endMin;
    if (typeof oldStart === "number" && typeof oldEnd === "number" && oldStart >= 0 && oldEnd >= 0) {
      patch.endMin = Math.min(DAY_END, start + (oldEnd - oldStart));
    } else if (typeof oldEnd !== "number" || oldEnd < 0) {
      const estimate = hoursOf(patch.estimate) ?? hoursOf(task.estimate) ?? 1;
      patch.endMin = endFrom(start, estimate);
    }
  }
  return null;
}

function updateTask(ctx: () => ToolContext, args: Rec) {
  const c = ctx();
  const doc = c.getData();
  const task = findTask(doc, args.task);
  if (!task) return fail(t("tool.err.no_task", { v0: str(args.task) }));
  const patch: Rec = {};
  if (trimmed(args.title) !== "") patch.title = trimmed(args.title);
  if (trimmed(args.status) !== "") {
    const id = statusByLabel(doc, args.status);
    if (!id) return noStatus(doc, args.status);
    patch.status = id;
  }
  if (typeof args.deadline === "string") patch.deadline = args.deadline.trim() || null;
  if (typeof args.date === "string") patch.date = args.date.trim() || null;
  if (hoursOf(args.hours) !== null) patch.estimate = args.hours;
  const bad = timePatch(task, args, patch);
  if (bad) return fail(bad);
  if (typeof args.done === "boolean") {
    patch.done = args.done;
    patch.doneAt = args.done ? new Date().toISOString() : null;
  }
  if (trimmed(args.project) !== "") {
    const p = findProject(doc, args.project);
    if (!p) return fail(t("tool.err.no_project", { v0: str(args.project) }));
    patch.projectId = p.id;
  }
  if (Object.keys(patch).length === 0) return fail(t("tool.err.empty_patch"));
  const id = str(task.id);
  if (!c.manage?.patchTask(id, patch)) return fail(t("tool.err.patch_write"));
  const after = tasksOf(c.getData()).find((x) => x.id === id) ?? { ...task, ...patch };
  return { ok: true, task: taskView(c.getData(), after), ref: { kind: "task", id, label: str(after.title) } };
}

const round2 = (v: number) => Math.round(v * 100) / 100;

function taskTime(ctx: () => ToolContext, args: Rec) {
  const doc = ctx().getData();
  const task = findTask(doc, args.task);
  if (!task) return fail(t("tool.err.no_task", { v0: str(args.task) }));
  const log = (Array.isArray(task.log) ? task.log : []).filter((e): e is Rec => typeof e === "object" && e !== null);
  const hours = (e: Rec) => (typeof e.h === "number" && Number.isFinite(e.h) ? e.h : 0);
  return {
    ok: true,
    task: str(task.title),
    loggedHours: round2(log.reduce((sum, e) => sum + hours(e), 0)),
    pomodoroMinutes: typeof task.spentMinutes === "number" ? task.spentMinutes : 0,
    estimateHours: hoursOf(task.estimate) ?? 0,
    entries: log.slice(-LOG_SHOWN).map((e) => ({ date: str(e.d), hours: hours(e), note: typeof e.note === "string" ? e.note : "" })),
  };
}

export function manageTools(ctx: () => ToolContext): ToolDef[] {
  const def = (name: string, required: string[], props: Parameters<typeof schema>[0], run: (c: () => ToolContext, a: Rec) => unknown): ToolDef =>
    namedTool("tool.group.manage", name, required, props, (a) => run(ctx, a));
  return [
    def("list_structure", [], { project: s("tool.arg.branch") }, listStructure),
    def("list_tasks", [], {
      project: s("tool.arg.project"),
      status: s("tool.arg.status"),
      from: s("tool.arg.from"),
      to: s("tool.arg.to"),
      done: b("tool.arg.done"),
    }, listTasks),
    def("create_project", ["name"], { name: s("tool.arg.name"), parent: s("tool.arg.parent"), deadline: s("tool.arg.deadline") }, createProject),
    def("create_task", ["title", "project"], {
      title: s("tool.arg.task_title"),
      project: s("tool.arg.task_project"),
      deadline: s("tool.arg.deadline"),
      date: s("tool.arg.date"),
      start: s("tool.arg.start"),
      end: s("tool.arg.end"),
      status: s("tool.arg.status_label"),
      hours: n("tool.arg.hours"),
    }, createTask),
    def("update_task", ["task"], {
      task: s("tool.arg.task"),
      title: s(),
      project: s("tool.arg.move_to"),
      status: s("tool.arg.status_label"),
      deadline: s("tool.arg.deadline_clear"),
      date: s("tool.arg.date_clear"),
      start: s("tool.arg.start_clear"),
      end: s("tool.arg.end_clear"),
      hours: n("tool.arg.hours"),
      done: b(),
    }, updateTask),
    def("task_time", ["task"], { task: s("tool.arg.task") }, taskTime),
  ];
}
