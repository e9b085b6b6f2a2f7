// Reports without their dialog: the data record sent to the model, the
// instruction of each mode, and the title of the saved note.
import { addDayKey, dayKey, dayMonthText } from "../../core/days";
import { statusInfo, taskStatusOf } from "../../core/model/statuses";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { projectFullName, projectWithChildren } from "../../core/model/projectTree";
import { totalSpentMinutes, type CapacityOf } from "../../core/model/schedule";

export type ReportMode = "client" | "self";
export type ReportTone = "neutral" | "formal" | "warm";
export const REPORT_LIST_MAX = 40;
export const SOON_DAYS = 10;
export const LOAD_DAYS = 14;

const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const tenth = (v: number): number => Math.round(v * 10) / 10;

function taskRow(doc: KestrixDocument, x: Rec): Rec {
  const project = str(x.projectId);
  return {
    title: x.title ?? null,
    project: project ? projectFullName(doc.projects, project) || null : null,
    status: statusInfo(taskStatusOf(x)).label,
    date: x.date ?? null,
    deadline: x.deadline ?? null,
    est: x.estimate ?? null,
    spentH: tenth(totalSpentMinutes(x) / 60),
  };
}

/** The local calendar day a task was closed on, from its stored time stamp. */
function doneDay(x: Rec): string | null {
  const at = str(x.doneAt);
  const d = at ? new Date(at) : null;
  return d && !Number.isNaN(d.getTime()) ? dayKey(d) : null;
}

function busyOn(open: readonly Rec[], day: string): number {
  let sum = 0;
  for (const x of open) {
    const from = str(x.date);
    if (!from) continue;
    const to = str(x.endDate) ?? from;
    if (from <= day && day <= to) sum += typeof x.estimate === "number" ? x.estimate : 0;
  }
  return tenth(sum);
}

export interface ReportAsk {
  mode: ReportMode;
  projectId: string | null;
  period: number;
  capacityOf: CapacityOf;
  today: string;
}

export function reportRecord(doc: KestrixDocument, a: ReportAsk): Rec {
  const scope = a.projectId ? new Set(projectWithChildren(doc.projects, a.projectId)) : null;
  const tasks = scope ? doc.tasks.filter((x) => scope.has(String(x.projectId ?? ""))) : doc.tasks;
  const open = tasks.filter((x) => x.done !== true);
  const since = addDayKey(a.today, -a.period);
  const soonTo = addDayKey(a.today, SOON_DAYS);
  const list = (pick: (x: Rec) => boolean, from: readonly Rec[] = open) => from.filter(pick).slice(0, REPORT_LIST_MAX).map((x) => taskRow(doc, x));
  const deadline = (x: Rec) => str(x.deadline);
  const record: Rec = {
    today: a.today,
    period: t("count.days_n", { v0: a.period }),
    project: a.projectId ? projectFullName(doc.projects, a.projectId) : t("proj.all_lc"),
    done: list((x) => x.done === true && (doneDay(x) ?? "") >= since, tasks),
    inWork: list((x) => taskStatusOf(x) !== "todo"),
    planned: list((x) => taskStatusOf(x) === "todo"),
    overdue: list((x) => (deadline(x) ?? "9999") < a.today),
    soon: list((x) => {
      const d = deadline(x);
      return d !== null && d >= a.today && d <= soonTo;
    }),
  };
  if (a.mode === "self") {
    const load: Record<string, Rec> = {};
    for (let i = 0; i < LOAD_DAYS; i++) {
      const day = addDayKey(a.today, i);
      load[day] = { cap: a.capacityOf(day), busy: busyOn(open, day) };
    }
    record.loadNext14Days = load;
  }
  return record;
}

const TONES: Record<ReportTone, string> = { formal: "report.tone.business", warm: "report.tone.friendly", neutral: "report.tone.neutral" };

export function reportSystem(mode: ReportMode, tone: ReportTone, showHours: boolean): string {
  if (mode === "self") return t("ai.prompt.week");
  return t("ai.prompt.report", { v0: t(TONES[tone]), v1: showHours ? t("report.except_total") : "" });
}

export const reportUserText = (record: Rec): string => t("ai.data_is", { v0: JSON.stringify(record) });

export const reportNoteTitle = (mode: ReportMode, today: string): string =>
  t(mode === "client" ? "report.client_titled" : "report.week_titled", { v0: dayMonthText(today) });
