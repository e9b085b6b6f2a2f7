// Dates from the graph: the open stages on the board, ordered by their links
// and frames, laid onto working days forward from today or backward from
// the delivery date, each day's share timed inside the working day.
import type { Rec } from "../../core/model/types";
import { addDayKey } from "../../core/days";
import type { Board, BoardNode } from "./graphModel";
import { cardLevels } from "./graphLayout";
import { frameBox } from "./graphFrames";

const STEPS = 400;
const BUSY_DAYS = 120;

export interface PlanState {
  target: string;
  dir: "fwd" | "back";
  hoursPerDay: number;
  others: boolean;
  reserve: number;
}

export interface PlanEntry {
  nodeId: string;
  id: string;
  title: string;
  date: string | null;
  endDate: string | null;
  deadline: string | null;
  estimate: number;
  perDay: Record<string, Rec>;
}

export interface PlanSummary {
  total: number;
  start: string | null;
  end: string | null;
  late: boolean;
  gap: number;
  days: number;
}

export interface PlanInput {
  board: Board;
  settings: Rec;
  capacityOf(day: string): number;
  tasks: readonly Rec[];
  today: string;
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const round1 = (v: number): number => Math.round(v * 10) / 10;
const rec = (v: unknown): Record<string, Rec> => (v && typeof v === "object" && !Array.isArray(v) ? { ...(v as Record<string, Rec>) } : {});

/** The open stages in the order they are worked: by level, then by frame, then as on the board. */
export function planStages(board: Board): BoardNode[] {
  const isTask = (id: string) => board.map.get(id)?.kind === "task";
  const levels = cardLevels(board, (n) => n.deps.filter((d) => d !== n.id && isTask(d)));
  const frameIndex = (n: BoardNode) =>
    board.frames.findIndex((f) => {
      const b = frameBox(f);
      return n.gx >= b.x && n.gx < b.x + b.w && n.gy >= b.y && n.gy < b.y + b.h;
    });
  return board.nodes
    .filter((n) => n.kind === "task" && !n.isGhost && n.status !== "done")
    .map((n, i) => ({ n, i, l: levels.get(n.id) ?? 0, f: frameIndex(n) }))
    .sort((a, b) => a.l - b.l || a.f - b.f || a.i - b.i)
    .map((x) => x.n);
}

function busyHours(tasks: readonly Rec[], stages: ReadonlySet<string>): Map<string, number> {
  const out = new Map<string, number>();
  for (const x of tasks) {
    if (x.done === true || typeof x.date !== "string" || !x.date || stages.has(String(x.id))) continue;
    const last = typeof x.endDate === "string" && x.endDate > x.date ? x.endDate : x.date;
    const h = num(x.estimate);
    for (let d = x.date, i = 0; d <= last && i < BUSY_DAYS; d = addDayKey(d, 1), i += 1) out.set(d, (out.get(d) ?? 0) + h);
  }
  return out;
}

export function planSchedule(input: PlanInput, state: PlanState): { entries: PlanEntry[]; summary: PlanSummary } | null {
  const stages = planStages(input.board);
  if (stages.length === 0) return null;
  const g = state.hoursPerDay;
  const busy = state.others ? busyHours(input.tasks, new Set(stages.map((s) => s.refId))) : new Map<string, number>();
  const baseFree = (day: string) => {
    const c = input.capacityOf(day);
    return c === 0 ? 0 : Math.max(0, Math.max(c, g) * (1 - state.reserve / 100) - (busy.get(day) ?? 0));
  };
  const used = new Map<string, number>();
  const dayStart = typeof input.settings.dayStart === "number" ? input.settings.dayStart : 600;
  const dayEnd = Math.max(typeof input.settings.dayEnd === "number" ? input.settings.dayEnd : 1200, dayStart + g * 60);
  const nextMinute = new Map<string, number>();

  const byNode = new Map<string, PlanEntry>();
  const place = (n: BoardNode, from: string, step: 1 | -1): { entry: PlanEntry; cursor: string } => {
    const record = n.record;
    const perDay = rec(record.perDay);
    let remaining = num(record.estimate) || 1;
    let cursor = from;
    const got: [string, number][] = [];
    for (let i = 0; i < STEPS && remaining > 1e-9; i += 1) {
      const free = baseFree(cursor) - (used.get(cursor) ?? 0) - got.filter(([d]) => d === cursor).reduce((a, [, h]) => a + h, 0);
      if (free > 1e-9) {
        const h = Math.min(free, remaining);
        got.push([cursor, h]);
        remaining -= h;
      }
      if (remaining > 1e-9) cursor = addDayKey(cursor, step);
    }
    const entry: PlanEntry = { nodeId: n.id, id: n.refId, title: n.title, date: null, endDate: null, deadline: null, estimate: num(record.estimate), perDay };
    if (remaining > 1e-9) return { entry, cursor: from };
    const days = got.map(([d]) => d).sort();
    for (const [d, h] of step === 1 ? got : got.slice().reverse()) {
      used.set(d, (used.get(d) ?? 0) + h);
      const m = nextMinute.get(d) ?? dayStart;
      const end = Math.min(dayEnd, m + h * 60);
      nextMinute.set(d, end);
      perDay[d] = { startMin: Math.round(m), endMin: Math.round(Math.max(end, m + 1)) };
    }
    const first = days[0]!;
    const last = days.at(-1)!;
    return { entry: { ...entry, date: first, deadline: last, endDate: last !== first ? last : null }, cursor };
  };

  if (state.dir === "fwd") {
    let cursor = input.today;
    for (const n of stages) {
      for (const d of n.deps) {
        const dl = byNode.get(d)?.deadline;
        if (dl && dl > cursor) cursor = dl;
      }
      const out = place(n, cursor, 1);
      cursor = out.cursor;
      byNode.set(n.id, out.entry);
    }
  } else {
    let cursor = state.target;
    for (const n of stages.slice().reverse()) {
      const out = place(n, cursor, -1);
      cursor = out.cursor;
      byNode.set(n.id, out.entry);
    }
  }
  const entries = stages.map((n) => byNode.get(n.id)!);
  return { entries, summary: summarize(entries, used, baseFree, input.today, state) };
}

function summarize(entries: PlanEntry[], used: Map<string, number>, baseFree: (d: string) => number, today: string, state: PlanState): PlanSummary {
  const starts = entries.map((e) => e.date).filter((d): d is string => !!d).sort();
  const ends = entries.map((e) => e.deadline).filter((d): d is string => !!d).sort();
  const start = starts[0] ?? null;
  const end = ends.at(-1) ?? null;
  const late = state.dir === "back" ? !!start && start < today : !!end && end > state.target;
  let gap = 0;
  if (late && state.dir === "back")
    for (let d = start!, i = 0; d <= today && i < 4000; d = addDayKey(d, 1), i += 1) gap += baseFree(d);
  if (late && state.dir === "fwd") for (const [d, h] of used) if (d > state.target && d <= end!) gap += h;
  return {
    total: round1(entries.reduce((a, e) => a + e.estimate, 0)),
    start,
    end,
    late,
    gap: round1(gap),
    days: used.size,
  };
}

/** The task patches that apply a plan; an unplaced stage loses its dates. */
export const planPatches = (entries: readonly PlanEntry[]): Record<string, Rec> =>
  Object.fromEntries(entries.map((e) => [e.id, { date: e.date, endDate: e.endDate, deadline: e.deadline, perDay: e.perDay }]));
