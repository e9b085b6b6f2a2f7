// The one pomodoro of the manage area: a work phase and a break, repeating
// until stopped. Only finished work phases add their minutes to the task.
import type { KestrixDocument } from "../core/model/types";
import { t } from "../core/texts";
import { withTask } from "../core/model/taskEdits";

export type PomoPhase = "work" | "break";
export interface Pomodoro {
  taskId: string;
  phase: PomoPhase;
  workMin: number;
  breakMin: number;
  endsAt: number;
}

export interface PomodoroDeps {
  now(): number;
  doc(): KestrixDocument | null;
  /** Bookkeeping the user did not type: written at once, without undo. */
  quickSave(fn: (doc: KestrixDocument) => KestrixDocument): void;
  setTrayLabel(text: string): Promise<unknown>;
  bigMessage(text: string, ms: number): void;
  message(text: string): void;
  playEnd(): void;
  reward(): void;
  /** Resolves, never rejects. */
  praise(): Promise<string>;
  /** A desktop notification, sent only while the window is not in focus. */
  notifyQuiet(key: "notifyPomodoroEnd" | "notifyBreakEnd", taskId: string, title: string, body: string): void;
  onChange(pomo: Pomodoro | null): void;
}

const MINUTE_MS = 60_000;
export const WORK_END_MS = 4200;
export const BREAK_END_MS = 3600;

export const remainingSeconds = (pomo: Pomodoro, now: number): number => Math.max(0, Math.round((pomo.endsAt - now) / 1000));
export const clockOfSeconds = (s: number): string => `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;

export function creditMinutes(doc: KestrixDocument, taskId: string, minutes: number): KestrixDocument {
  return (
    withTask(doc, taskId, (task) => ({
      ...task,
      spentMinutes: (typeof task.spentMinutes === "number" && Number.isFinite(task.spentMinutes) ? task.spentMinutes : 0) + minutes,
    })) ?? doc
  );
}

export function createPomodoro(deps: PomodoroDeps) {
  let pomo: Pomodoro | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;

  const tray = () => {
    const key = pomo === null ? "pomo.idle" : pomo.phase === "work" ? "pomo.tray_work" : "pomo.tray_break";
    // The tray is a convenience; a shell that cannot show it changes nothing here.
    void deps.setTrayLabel(t(key)).catch(() => null);
  };
  const set = (next: Pomodoro | null) => {
    pomo = next;
    if (pomo && timer === null) timer = setInterval(tick, 1000);
    if (!pomo && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
    deps.onChange(pomo);
  };

  function tick(): void {
    const p = pomo;
    if (!p) return;
    const now = deps.now();
    if (now < p.endsAt) {
      deps.onChange(p);
      return;
    }
    deps.playEnd();
    if (p.phase === "work") {
      deps.quickSave((doc) => creditMinutes(doc, p.taskId, p.workMin));
      set({ ...p, phase: "break", endsAt: now + p.breakMin * MINUTE_MS });
      deps.reward();
      const { workMin, breakMin } = p;
      void deps.praise().then((praise) => {
        deps.bigMessage(t("pomo.done.body_named", { v0: praise.trim(), v1: workMin, v2: breakMin }).trim(), WORK_END_MS);
      });
      deps.notifyQuiet("notifyPomodoroEnd", p.taskId, t("pomo.done"), t("pomo.done.body", { v0: p.workMin, v1: p.breakMin }));
    } else {
      set({ ...p, phase: "work", endsAt: now + p.workMin * MINUTE_MS });
      deps.bigMessage(t("pomo.break_over_full"), BREAK_END_MS);
      deps.notifyQuiet("notifyBreakEnd", p.taskId, t("pomo.break_over"), t("pomo.back_to_it"));
    }
    tray();
  }

  return {
    get current(): Pomodoro | null {
      return pomo;
    },
    start(taskId: string, workMin: number, breakMin: number): void {
      set({ taskId, phase: "work", workMin, breakMin, endsAt: deps.now() + workMin * MINUTE_MS });
      tray();
      deps.message(t("pomo.started", { v0: workMin, v1: breakMin }));
    },
    stop(): void {
      if (!pomo) return;
      set(null);
      tray();
    },
    reset(): void {
      if (!pomo) return;
      set({ ...pomo, endsAt: deps.now() + (pomo.phase === "work" ? pomo.workMin : pomo.breakMin) * MINUTE_MS });
    },
    /** The document changed: a pomodoro whose task left it stops without credit. */
    check(doc: KestrixDocument): boolean {
      if (!pomo || doc.tasks.some((x) => x.id === pomo!.taskId)) return false;
      set(null);
      tray();
      deps.message(t("pomo.gone"));
      return true;
    },
    tick,
    dispose(): void {
      if (timer !== null) clearInterval(timer);
      timer = null;
    },
  };
}

export type PomodoroControl = ReturnType<typeof createPomodoro>;

export function pomoDefaultsOf(settings: Record<string, unknown> | undefined): { work: number; brk: number } {
  const n = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : d);
  return { work: n(settings?.pomoWork, 30), brk: n(settings?.pomoBreak, 5) };
}

/** A start from the task window keeps its minutes as the defaults of later starts. */
export const withPomoDefaults = (doc: KestrixDocument, work: number, brk: number): KestrixDocument => ({
  ...doc,
  settings: { ...doc.settings, pomoWork: work, pomoBreak: brk },
});
