import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { weekdayOfKey } from "../../core/days";
import { isRepeating, isTaskDoneOn, taskOccursOn, taskTimeOn, type CapacityOf } from "../../core/model/schedule";
import { slotsCoveringDay, slotTime, taskSlots } from "../../core/model/slotEdits";
import type { Rec } from "../../core/model/types";
import { restoreTimeZone } from "../../testing/timeZone";
import { columnBlocks, layoutBlocks, type GridBlock } from "./timeGridModel";
import { bandBars, packBars, weekDays, weekSummary, type BandBar } from "./weekModel";
import { weekOccurrences } from "./weekOccurrences";

// The views' answers worked out the direct way, every task asked about every day by each of them.
function directBars(tasks: readonly Rec[], days: readonly string[], cap: CapacityOf): BandBar[] {
  const bars: BandBar[] = [];
  for (const task of tasks) {
    const joins = typeof task.endDate === "string" && task.endDate !== "" && !isRepeating(task);
    let open: BandBar | null = null;
    days.forEach((day, i) => {
      if (!taskOccursOn(task, day, cap) || taskTimeOn(task, day) !== null) open = null;
      else if (open && joins && open.b === i - 1) open.b = i;
      else bars.push((open = { task, a: i, b: i, done: isTaskDoneOn(task, day), lane: 0 }));
    });
  }
  return packBars(bars);
}

const directCount = (tasks: readonly Rec[], days: readonly string[], cap: CapacityOf): number =>
  tasks.filter((task) => days.some((day) => taskOccursOn(task, day, cap))).length;

function directBlocks(tasks: readonly Rec[], day: string, cap: CapacityOf): GridBlock[] {
  const out: GridBlock[] = [];
  for (const task of tasks) {
    if (!taskOccursOn(task, day, cap)) continue;
    if (!isRepeating(task) && taskSlots(task).length > 0) {
      for (const slot of slotsCoveringDay(task, day)) {
        const range = slot.endDate ? null : slotTime(slot);
        if (range) out.push({ task, slot, s: range.s, e: range.e, col: 0, cols: 1 });
      }
      if (slotsCoveringDay(task, day).some((s) => !s.endDate)) continue;
    }
    const range = taskTimeOn(task, day);
    if (range) out.push({ task, slot: null, s: range.s, e: range.e, col: 0, cols: 1 });
  }
  return layoutBlocks(out);
}

const weekendsOff: CapacityOf = (day) => (weekdayOfKey(day) >= 5 ? 0 : 8);
const barRows = (bars: readonly BandBar[]) => bars.map((b) => [b.task.id, b.a, b.b, b.done, b.lane]);
const blockRows = (blocks: readonly GridBlock[]) => blocks.map((b) => [b.task.id, b.slot?.id ?? null, b.s, b.e, b.col, b.cols]);

// Around the weeks of 23 and 30 March 2026 (summer time begins in Berlin on the 29th).
const TASKS: Rec[] = [
  { id: "daily", title: "Зарядка", date: "2026-03-01", repeat: { freq: "daily" }, perDay: { "2026-03-25": { skip: true }, "2026-03-31": { done: true } } },
  { id: "daily-timed", date: "2026-03-20", startMin: 540, endMin: 570, repeat: { freq: "daily", until: "2026-04-02" }, perDay: { "2026-03-27": { startMin: 600, endMin: 660 } } },
  { id: "weekly", date: "2026-03-02", repeat: { freq: "weekly", days: [0, 3, 6] }, perDay: { "2026-04-01": { forced: true, startMin: 700, endMin: 760 } } },
  { id: "forced-early", date: "2026-05-01", repeat: { freq: "daily" }, perDay: { "2026-03-24": { forced: true } } },
  { id: "across", title: "Переезд", date: "2026-03-27", endDate: "2026-04-01" },
  { id: "across-off", date: "2026-03-26", endDate: "2026-03-31", workDays: [0, 2, 4, 5] },
  { id: "broken-run", date: "2026-03-23", endDate: "2026-03-26", perDay: { "2026-03-24": { startMin: 600, endMin: 720 } } },
  { id: "timed-span", date: "2026-03-28", endDate: "2026-03-30", startMin: 480, endMin: 540 },
  { id: "allday", date: "2026-03-29", done: true },
  { id: "timed", date: "2026-03-29", startMin: 560, endMin: 620 },
  { id: "overlap", date: "2026-03-29", startMin: 600, endMin: 630 },
  {
    id: "slots",
    date: "2026-03-27",
    slots: [
      { id: "s1", date: "2026-03-27", startMin: 600, endMin: 660 },
      { id: "s2", date: "2026-03-27", startMin: 640, endMin: 700 },
      { id: "s3", date: "2026-03-28", endDate: "2026-03-31", startMin: 800, endMin: 860 },
      { id: "s4", date: "2026-03-30" },
    ],
  },
  { id: "undated", title: "Когда-нибудь" },
  { id: "far", date: "2026-06-10", endDate: "2026-06-12" },
];

const savedTz = process.env.TZ;
afterAll(() => restoreTimeZone(savedTz));

describe.each(["Europe/Berlin", "Asia/Novosibirsk"])("one answer per week in %s", (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it.each(["2026-03-23", "2026-03-30"])("gives the band, the summary and the grid of the week of %s what the direct questions give", (monday) => {
    const days = weekDays(monday);
    for (const cap of [weekendsOff, () => 8]) {
      const week = weekOccurrences(TASKS, days, cap);
      expect(barRows(bandBars(week))).toEqual(barRows(directBars(TASKS, days, cap)));
      expect(week.tasks.length).toBe(directCount(TASKS, days, cap));
      expect(weekSummary(week, {}, cap)).toMatch(new RegExp(`^${directCount(TASKS, days, cap)} `));
      days.forEach((day, i) => expect(blockRows(columnBlocks(week.byDay[i]!, day)), day).toEqual(blockRows(directBlocks(TASKS, day, cap))));
    }
  });
});

it("leaves out undated tasks and those of other weeks, and keeps a skipped day out of the task's days", () => {
  const week = weekOccurrences(TASKS, weekDays("2026-03-23"), weekendsOff);
  const ids = week.tasks.map((x) => x.task.id);
  expect(ids).not.toContain("undated");
  expect(ids).not.toContain("far");
  expect(ids).toContain("forced-early");
  expect(week.tasks.find((x) => x.task.id === "daily")!.hits.map((h) => h.day)).toEqual([0, 1, 3, 4, 5, 6]);
  expect(week.byDay[4]!.find((x) => x.task.id === "daily-timed")!.time).toEqual({ s: 600, e: 660 });
});
