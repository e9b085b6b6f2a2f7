// The call intake without its dialog: what is sent to the model, how its
// answer is read, and the one write that applies the chosen parts.
import { jsonOf } from "../../assistant";
import { dayMonthText } from "../../core/days";
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";
import { newNote } from "../../core/model/newNote";
import { nowIso, uid } from "../../core/model/uid";
import { t } from "../../core/texts";
import { projectFullName } from "../../core/model/projectTree";
import { newTask, updateTaskIn } from "../../core/model/taskEdits";
import { escapeHtml } from "../money/clientDoc";
import { answerLinesHtml } from "./answerHtml";

export const INTAKE_TASKS_MAX = 60;
export const INTAKE_TEXT_MAX = 40_000;
export const INTAKE_MAX_TOKENS = 4000;

export interface ProposedTask {
  title: string;
  estimate: number | null;
  date: string | null;
  deadline: string | null;
  important: boolean;
  urgent: boolean;
  note: string;
}
export interface ProposedUpdate {
  id: string;
  date: string | null;
  deadline: string | null;
  status: string | null;
}
export interface Proposal {
  summary: string;
  tasks: ProposedTask[];
  updates: ProposedUpdate[];
  risks: string;
}
export interface IntakeNote {
  title: string;
  projectId: string | null;
  html: string;
}
export interface IntakeResult {
  note: IntakeNote | null;
  tasks: ProposedTask[];
  updates: ProposedUpdate[];
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const day = (v: unknown): string | null => (typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : null);
const hours = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : null);

/** The open tasks sent for matching: not done, of the chosen project when there is one; the first 60. */
export function intakeOpenTasks(doc: KestrixDocument, projectId: string | null): Rec[] {
  return doc.tasks
    .filter((x) => x.done !== true && (projectId === null || x.projectId === projectId))
    .slice(0, INTAKE_TASKS_MAX)
    .map((x) => ({ id: x.id, title: x.title ?? null, date: x.date ?? null, deadline: x.deadline ?? null }));
}

export function intakeUserText(doc: KestrixDocument, projectId: string | null, text: string, today: string): string {
  const open = intakeOpenTasks(doc, projectId);
  const name = projectId ? projectFullName(doc.projects, projectId) : "";
  return t("ai.prompt.intake.data", {
    v0: today,
    v1: name ? t("ai.project_line", { v0: name }) : t("proj.none_selected"),
    v2: open.length > 0 ? JSON.stringify(open) : t("common.no"),
    v3: text.trim().slice(0, INTAKE_TEXT_MAX),
  });
}

/** The model's answer as a proposal; throws on an answer that is not a JSON object. */
export function readProposal(answer: string): Proposal {
  const raw = jsonOf(answer);
  if (!isRec(raw)) throw new Error("not an object");
  const tasks = (Array.isArray(raw.tasks) ? raw.tasks : []).filter(isRec).map(
    (x): ProposedTask => ({
      title: str(x.title).trim(),
      estimate: hours(x.estimate),
      date: day(x.date),
      deadline: day(x.deadline),
      important: x.important === true,
      urgent: x.urgent === true,
      note: str(x.note).trim(),
    }),
  );
  const updates = (Array.isArray(raw.updates) ? raw.updates : []).filter(isRec).filter((x) => str(x.id) !== "").map(
    (x): ProposedUpdate => ({ id: str(x.id), date: day(x.date), deadline: day(x.deadline), status: str(x.status) || null }),
  );
  return { summary: str(raw.summary).trim(), tasks, updates, risks: str(raw.risks).trim() };
}

export function intakeNote(proposal: Proposal, projectId: string | null, today: string): IntakeNote {
  const when = dayMonthText(today);
  const open = proposal.risks !== "" ? t("ai.intake.open_html", { v0: escapeHtml(proposal.risks) }) : "";
  return {
    title: t("ai.intake.call_of", { v0: when }),
    projectId,
    html: t("ai.intake.note_html", { v0: when, v1: answerLinesHtml(proposal.summary), v2: open }),
  };
}

/**
 * Status and done state of an update: "done" closes the task (stamping
 * `doneAt` when it was open), any other status reopens a done one.
 */
function statusPatch(task: Rec, status: string, now: string): Rec {
  const done = status === "done";
  if (done) return { status, done: true, doneAt: task.done === true && task.doneAt ? task.doneAt : now };
  return { status, done: false, doneAt: null };
}

/**
 * The whole intake in one write: the note, the chosen tasks and the
 * updates. An update applies only to a task that was sent to the model;
 * the ids of the others come back as `skipped`.
 */
export function applyIntake(doc: KestrixDocument, result: IntakeResult, projectId: string | null, sentIds: readonly string[]): { data: KestrixDocument; skipped: string[] } {
  const now = nowIso();
  let data = doc;
  if (result.note) {
    const tabs = [{ id: uid(), name: t("report.digest"), content: result.note.html }];
    const note = newNote(result.note.title || t("report.call_summary"), result.note.projectId, tabs, { updatedAt: now });
    data = { ...data, notes: [...data.notes, note] };
  }
  const made = result.tasks.map((x) =>
    newTask({
      title: x.title || t("kind.task_title"),
      projectId,
      date: x.date,
      endDate: null,
      estimate: x.estimate ?? 1,
      important: x.important,
      urgent: x.urgent,
      deadline: x.deadline,
      startMin: null,
      endMin: null,
      color: null,
      status: null,
      perDay: {},
      includeWeekends: false,
      workDays: null,
      repeat: null,
      noPlan: false,
      gx: null,
      gy: null,
      deps: [],
      routes: {},
      chat: [],
      log: [],
      reserve: false,
      tabs: [{ id: uid(), type: "text", content: x.note ? `<div>${escapeHtml(x.note)}</div>` : "" }],
    }),
  );
  data = { ...data, tasks: [...data.tasks, ...made] };
  const sent = new Set(sentIds);
  const skipped: string[] = [];
  for (const u of result.updates) {
    const task = data.tasks.find((x) => x.id === u.id);
    if (!task) continue;
    if (!sent.has(u.id)) {
      skipped.push(u.id);
      continue;
    }
    const patch: Rec = {};
    if (u.date) patch.date = u.date;
    if (u.deadline) patch.deadline = u.deadline;
    if (u.status) Object.assign(patch, statusPatch(task, u.status, now));
    if (Object.keys(patch).length > 0) data = updateTaskIn(data, u.id, patch) ?? data;
  }
  return { data, skipped };
}
