import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { weekdayOfKey } from "../../core/days";
import type { Rec } from "../../core/model/types";
import { bandBars, barDraggable, barLabel, dayLoad, estimateText, laneCount, packBars, weekDays, weekSummary, weekTitle, type BandBar } from "./weekModel";
import { weekOccurrences } from "./weekOccurrences";
import { restoreTimeZone } from "../../testing/timeZone";

const WEEK = weekDays("2026-03-30");
const NEXT = weekDays("2026-04-06");
const weekendsOff = (day: string) => (weekdayOfKey(day) >= 5 ? 0 : 8);
const runs = (bars: BandBar[]) => bars.map((b) => [b.task.id, b.a, b.b]).sort();

const savedTz = process.env.TZ;
afterAll(() => {
  restoreTimeZone(savedTz);
});

// Europe/Berlin changes to summer time on 29 March 2026, inside the first week.
describe.each(["Europe/Berlin", "Asia/Novosibirsk"])("week days in %s", (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it.each([
    ["2026-03-30", "30 марта — 5 апреля"],
    ["2025-03-03", "3 — 9 марта"],
    ["2026-03-23", "23 — 29 марта"],
    ["2026-12-28", "28 декабря — 3 января"],
  ])("the week of %s is titled %s", (monday, title) => {
    expect(weekTitle(monday)).toBe(title);
  });

  it("walks seven calendar days over the clock change", () => {
    expect(weekDays("2026-03-23")).toEqual(["2026-03-23", "2026-03-24", "2026-03-25", "2026-03-26", "2026-03-27", "2026-03-28", "2026-03-29"]);
  });

  it("splits a multi-day task at the days it does not work", () => {
    const task = { id: "w", date: "2026-03-30", endDate: "2026-04-03", workDays: [0, 1, 3, 4] };
    expect(runs(bandBars(weekOccurrences([task], WEEK, weekendsOff)))).toEqual([
      ["w", 0, 1],
      ["w", 3, 4],
    ]);
  });

  it("breaks a bar over a weekend of capacity 0 and carries it into the next week", () => {
    const task = { id: "t", date: "2026-04-02", endDate: "2026-04-07" };
    expect(runs(bandBars(weekOccurrences([task], WEEK, weekendsOff)))).toEqual([["t", 3, 4]]);
    expect(runs(bandBars(weekOccurrences([task], NEXT, weekendsOff)))).toEqual([["t", 0, 1]]);
  });
});

describe("all-day band", () => {
  it("gives a daily task a bar per day, dimmed only where it was ticked", () => {
    const task = { id: "d", date: "2026-03-01", repeat: { freq: "daily" }, perDay: { "2026-03-31": { done: true }, "2026-04-04": { done: true } } };
    const bars = bandBars(weekOccurrences([task], WEEK, () => 8)).sort((x, y) => x.a - y.a);
    expect(bars.map((b) => [b.a, b.b, b.done])).toEqual([
      [0, 0, false],
      [1, 1, true],
      [2, 2, false],
      [3, 3, false],
      [4, 4, false],
      [5, 5, true],
      [6, 6, false],
    ]);
    expect(bars.some(barDraggable)).toBe(false);
  });

  it("leaves timed tasks to the grid, a multi-day one included", () => {
    const tasks = [
      { id: "a", date: "2026-03-31", startMin: 600, endMin: 660 },
      { id: "b", date: "2026-03-30", endDate: "2026-04-01", startMin: 540, endMin: 600 },
    ];
    expect(bandBars(weekOccurrences(tasks, WEEK, () => 8))).toEqual([]);
  });

  it("packs two overlapping runs and a day inside both into three lanes, a free day into the first", () => {
    const bar = (id: string, a: number, b: number, done = false): BandBar => ({ task: { id }, a, b, done, lane: -1 });
    const bars = packBars([bar("one", 2, 2), bar("free", 6, 6), bar("long", 0, 3), bar("mid", 2, 5)]);
    expect(Object.fromEntries(bars.map((b) => [b.task.id, b.lane]))).toEqual({ long: 0, mid: 1, one: 2, free: 0 });
    expect(laneCount(bars)).toBe(3);
    expect(laneCount([])).toBe(1);
  });

  it("puts the open bar before the done one of the same run", () => {
    const bars = packBars([
      { task: { id: "x" }, a: 1, b: 1, done: true, lane: -1 },
      { task: { id: "y" }, a: 1, b: 1, done: false, lane: -1 },
    ]);
    expect(bars.map((b) => [b.task.id, b.lane])).toEqual([
      ["y", 0],
      ["x", 1],
    ]);
  });

  it("names the weekdays of a run and lets only single-day bars be dragged", () => {
    const [run] = bandBars(weekOccurrences([{ id: "r", title: "Ремонт", date: "2026-03-30", endDate: "2026-04-01" }], WEEK, () => 8));
    expect(barLabel(run!)).toBe("Ремонт · Пн — Ср");
    expect(barDraggable(run!)).toBe(false);
    const [one] = bandBars(weekOccurrences([{ id: "s", title: "Звонок", date: "2026-04-02" }], WEEK, () => 8));
    expect([barLabel(one!), barDraggable(one!)]).toEqual(["Звонок", true]);
  });
});

describe("loads and estimates", () => {
  it.each([
    [3, 0, "вых", false],
    [7.5, 6, "7ч 30м", true],
    [6, 6, "6ч", false],
    [0, 8, "—", false],
  ])("%d planned hours on capacity %d read %s", (hours, capacity, text, over) => {
    expect(dayLoad(hours, capacity)).toEqual({ text, over });
  });

  it.each([
    [0, ""],
    [undefined, ""],
    [0.5, "30м"],
    [2, "2ч"],
    [1.25, "1ч 15м"],
  ])("an estimate of %s reads %j", (estimate, text) => {
    expect(estimateText(estimate)).toBe(text);
  });

  it("counts the tasks occurring in the week, done ones too, and sums its load", () => {
    const tasks: Rec[] = [
      { id: "a", date: "2026-03-31", done: true },
      { id: "b", date: "2026-04-02", endDate: "2026-04-10" },
      { id: "c", date: "2026-04-07" },
      { id: "d" },
    ];
    const hours = { "2026-03-31": 2, "2026-04-02": 5.5, "2026-04-07": 9 };
    expect(weekSummary(weekOccurrences(tasks, WEEK, weekendsOff), hours, weekendsOff)).toBe("2 задачи · 7ч 30м из 40ч");
  });
});
