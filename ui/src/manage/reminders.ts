// The clocks that remind of today's tasks: desktop notifications when a
// task starts (and five minutes before a call), and in-window alerts when a
// task starts or runs out. What was announced is kept for the day only.
import { dayKey } from "../core/days";
import type { KestrixDocument, Rec } from "../core/model/types";
import { t } from "../core/texts";
import { isTaskDoneOn, taskOccursOn, taskTimeOn, type CapacityOf } from "../core/model/schedule";

export const START_TICK_MS = 30_000;
export const DUE_TICK_MS = 20_000;
export const DUE_START_MS = 6000;
export const DUE_END_MS = 5000;
const MAP_LIMIT = 50;

export type NotifySetting = "notifyTaskStart" | "notifyPomodoroEnd" | "notifyBreakEnd";

export interface ReminderDeps {
  now(): Date;
  doc(): KestrixDocument | null;
  capacityOf(): CapacityOf;
  focused(): boolean;
  send(id: number, title: string, body: string): void;
  bigMessage(text: string, ms: number): void;
  message(text: string, ms: number): void;
  playDue(): void;
}

interface Timed {
  task: Rec;
  s: number;
  e: number;
}

let last: { tasks: readonly Rec[]; day: string; capacityOf: CapacityOf; list: Timed[] } | null = null;

/** Today's open tasks with a time window, in document order; both clocks reuse it until the tasks change. */
export function timedToday(doc: KestrixDocument, today: string, capacityOf: CapacityOf): Timed[] {
  if (last && last.tasks === doc.tasks && last.day === today && last.capacityOf === capacityOf) return last.list;
  const out: Timed[] = [];
  for (const task of doc.tasks) {
    if (task.done === true || typeof task.date !== "string" || task.date === "") continue;
    if (!taskOccursOn(task, today, capacityOf) || isTaskDoneOn(task, today)) continue;
    const w = taskTimeOn(task, today);
    if (w) out.push({ task, s: w.s, e: w.e });
  }
  last = { tasks: doc.tasks, day: today, capacityOf, list: out };
  return out;
}

const title = (task: Rec): string => String(task.title ?? "");
const settingOff = (doc: KestrixDocument | null, key: NotifySetting): boolean => doc?.settings[key] === false;

export function createReminders(deps: ReminderDeps) {
  let day = "";
  const started = new Set<string>();
  const alerted = new Set<string>();
  const sent = new Map<number, string>();
  let nextId = 1;
  const timers: ReturnType<typeof setInterval>[] = [];

  // Each clock looks at the day: a new day forgets every announcement.
  const clock = () => {
    const at = deps.now();
    const today = dayKey(at);
    if (today !== day) {
      day = today;
      started.clear();
      alerted.clear();
    }
    return { today, now: at.getHours() * 60 + at.getMinutes() };
  };

  const send = (taskId: string, head: string, body: string) => {
    const id = nextId++;
    sent.set(id, taskId);
    if (sent.size > MAP_LIMIT) sent.delete(sent.keys().next().value as number);
    deps.send(id, head, body);
  };

  const notifyQuiet = (key: NotifySetting, taskId: string, head: string, body: string) => {
    if (deps.focused() || settingOff(deps.doc(), key)) return;
    send(taskId, head, body);
  };
  const notifyCall = (taskId: string, head: string, body: string) => {
    if (settingOff(deps.doc(), "notifyTaskStart")) return;
    send(taskId, head, body);
  };

  function startTick(): void {
    const doc = deps.doc();
    if (!doc || settingOff(doc, "notifyTaskStart")) return;
    const { today, now } = clock();
    for (const { task, s } of timedToday(doc, today, deps.capacityOf())) {
      const key = `${String(task.id)}:${today}`;
      const call = task.meeting === true;
      if (now >= s && now < s + 2 && !started.has(key)) {
        started.add(key);
        if (call) notifyCall(String(task.id), t("notify.call_now"), title(task));
        else notifyQuiet("notifyTaskStart", String(task.id), t("notify.task_start"), title(task));
      }
      if (call && now >= s - 5 && now < s - 3 && !started.has(`${key}:pre`)) {
        started.add(`${key}:pre`);
        notifyCall(String(task.id), t("notify.call_soon"), title(task));
      }
    }
  }

  function dueTick(): void {
    const doc = deps.doc();
    if (!doc) return;
    const { today, now } = clock();
    const starting: string[] = [];
    const ending: string[] = [];
    for (const { task, s, e } of timedToday(doc, today, deps.capacityOf())) {
      const key = `${String(task.id)}:${today}`;
      if (now >= s && now <= s + 1 && !alerted.has(`${key}:s`)) {
        alerted.add(`${key}:s`);
        starting.push(title(task));
      }
      if (now >= e && now <= e + 1 && !alerted.has(`${key}:e`)) {
        alerted.add(`${key}:e`);
        ending.push(title(task));
      }
    }
    if (starting.length > 0) {
      deps.playDue();
      const text =
        starting.length === 1 ? t("notify.due_named", { v0: starting[0] }) : t("notify.due", { v0: starting.map((x) => `«${x}»`).join(", ") });
      deps.bigMessage(text, DUE_START_MS);
    } else if (ending.length > 0) {
      const text = ending.length === 1 ? t("notify.due.body", { v0: ending[0] }) : t("notify.due_many", { v0: ending.length });
      deps.message(text, DUE_END_MS);
    }
  }

  return {
    notifyQuiet,
    notifyCall,
    startTick,
    dueTick,
    /** The task a clicked notification names, when it is still remembered. */
    taskOf: (id: number): string | null => sent.get(id) ?? null,
    start(): void {
      if (timers.length > 0) return;
      timers.push(setInterval(startTick, START_TICK_MS), setInterval(dueTick, DUE_TICK_MS));
    },
    dispose(): void {
      for (const id of timers) clearInterval(id);
      timers.length = 0;
    },
  };
}

export type Reminders = ReturnType<typeof createReminders>;
