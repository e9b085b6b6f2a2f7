// The planner without its dialog: the planning window, the request sent to
// the model, the plan read from its answer and the one write that applies it.
import { jsonOf } from "../../assistant";
import { addDayKey, parseDayKey, weekdayOfKey } from "../../core/days";
import { dayOverridesOf, defaultHoursOf } from "../../core/model/dayHours";
import { clockText } from "../../core/model/slotEdits";
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";
import type { CapacityOf } from "../../core/model/schedule";
import { newTask, updateTaskIn } from "../../core/model/taskEdits";

export type PlanScope = "today" | "week" | "month" | "all";
export type PlanPace = "normal" | "dense" | "fire";
export const PLANNER_MAX_TOKENS = 4000;
const PLAN_FIELDS = ["date", "endDate", "startMin", "endMin"] as const;

const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export function planWindow(scope: PlanScope, today: string): { from: string; to: string } {
  if (scope === "today") return { from: today, to: today };
  if (scope === "week") return { from: today, to: addDayKey(today, 6 - weekdayOfKey(today)) };
  if (scope === "month") {
    const d = parseDayKey(today);
    const last = new Date(d.getFullYear(), d.getMonth() + 1, 0).getDate();
    return { from: today, to: `${today.slice(0, 8)}${String(last).padStart(2, "0")}` };
  }
  return { from: today, to: addDayKey(today, 60) };
}

export function paceHours(settings: Rec, pace: PlanPace): number {
  if (pace === "dense") return num(settings.maxHours, 8);
  if (pace === "fire") return num(settings.fireHours, 10);
  return defaultHoursOf(settings);
}

/** The tasks the planner may move: open, not repeating, not marked "не планировать", undated or dated inside the window. */
export function plannableTasks(doc: KestrixDocument, windowTo: string): Rec[] {
  return doc.tasks.filter((x) => x.done !== true && !isRec(x.repeat) && x.noPlan !== true && (!str(x.date) || String(x.date) <= windowTo));
}

export function plannerRequest(doc: KestrixDocument, scope: PlanScope, pace: PlanPace, capacityOf: CapacityOf, today: string): Rec {
  const s = doc.settings as Rec;
  const window = planWindow(scope, today);
  const overrides = dayOverridesOf(s);
  const hours = paceHours(s, pace);
  const capacityByDate: Record<string, number> = {};
  for (let day = window.from; day <= window.to; day = addDayKey(day, 1)) {
    const own = Object.hasOwn(overrides, day) ? overrides[day]?.hours : undefined;
    capacityByDate[day] = typeof own === "number" && Number.isFinite(own) ? own : capacityOf(day) === 0 ? 0 : hours;
  }
  return {
    today,
    planningWindow: window,
    workdayFrom: clockText(num(s.dayStart, 600)),
    workdayTo: clockText(num(s.dayEnd, 1200)),
    capacityByDate,
    projects: doc.projects.map((p) => ({ id: p.id, name: p.name ?? null, deadline: p.deadline ?? null, parent: p.parentId ?? null })),
    tasks: plannableTasks(doc, window.to).map((x) => ({
      id: x.id,
      title: x.title ?? null,
      projectId: x.projectId ?? null,
      date: x.date ?? null,
      endDate: x.endDate ?? null,
      estimate: x.estimate ?? null,
      important: x.important === true,
      urgent: x.urgent === true,
      deadline: x.deadline ?? null,
      startMin: x.startMin ?? null,
      endMin: x.endMin ?? null,
    })),
  };
}

export const plannerUserText = (request: Rec, instruction: string): string =>
  t("ai.prompt.planner.data", { v0: JSON.stringify(request), v1: instruction.trim() || t("ai.planner.default") });

export interface Plan {
  updates: Rec[];
  creates: Rec[];
  note: string;
}

export function readPlan(answer: string): Plan {
  const raw = jsonOf(answer);
  if (!isRec(raw)) throw new Error("not an object");
  return {
    updates: (Array.isArray(raw.updates) ? raw.updates : []).filter((u): u is Rec => isRec(u) && typeof u.id === "string"),
    creates: (Array.isArray(raw.creates) ? raw.creates : []).filter(isRec),
    note: typeof raw.note === "string" ? raw.note.trim() : "",
  };
}

const dayOrNull = (v: unknown): string | null => (typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : null);
const minuteOrNull = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v >= 0 && v <= 1440 ? Math.round(v) : null);

/**
 * The plan in one write: the first update of each sent task (its date and
 * time fields, through the single-slot rule), the new tasks, and one more
 * applied plan counted. Updates of tasks that were not sent come back as `skipped`.
 */
export function applyPlan(doc: KestrixDocument, plan: Pick<Plan, "updates" | "creates">, sentIds: readonly string[]): { data: KestrixDocument; skipped: string[] } {
  let data = doc;
  const sent = new Set(sentIds);
  const seen = new Set<string>();
  const skipped: string[] = [];
  for (const u of plan.updates) {
    const id = String(u.id);
    if (seen.has(id)) continue;
    seen.add(id);
    if (!data.tasks.some((x) => x.id === id)) continue;
    if (!sent.has(id)) {
      skipped.push(id);
      continue;
    }
    const patch: Rec = {};
    for (const k of PLAN_FIELDS) if (Object.hasOwn(u, k)) patch[k] = k === "date" || k === "endDate" ? dayOrNull(u[k]) : minuteOrNull(u[k]);
    if (Object.keys(patch).length > 0) data = updateTaskIn(data, id, patch) ?? data;
  }
  const made = plan.creates.map((c) =>
    newTask({
      title: (typeof c.title === "string" && c.title.trim()) || t("kind.task_title"),
      projectId: str(c.projectId),
      date: dayOrNull(c.date),
      endDate: dayOrNull(c.endDate),
      estimate: typeof c.estimate === "number" && c.estimate > 0 ? c.estimate : 1,
      important: c.important === true,
      urgent: c.urgent === true,
      deadline: dayOrNull(c.deadline),
      startMin: minuteOrNull(c.startMin),
      endMin: minuteOrNull(c.endMin),
      color: null,
      tabs: [{ id: uid(), type: "text", content: "" }],
    }),
  );
  const settings = { ...data.settings, planCount: num((data.settings as Rec).planCount, 0) + 1 };
  return { data: { ...data, tasks: [...data.tasks, ...made], settings }, skipped };
}
