import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Rec } from "../../core/model/types";
import { barsIn, barWindow, movedStart, movePatch, projectRows, stretchPatch, taskBars, timelineRange, zoomStep } from "./timelineModel";
import { restoreTimeZone } from "../../testing/timeZone";

const APRIL = timelineRange(new Date(2026, 3, 15), 1);

const savedTz = process.env.TZ;
afterAll(() => {
  restoreTimeZone(savedTz);
});

describe.each(["Asia/Novosibirsk", "Europe/Berlin"])("timeline range in %s", (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it.each([
    [new Date(2026, 3, 15), 1, "2026-04-01", 30],
    [new Date(2026, 9, 31), 6, "2026-10-01", 182],
    [new Date(2026, 2, 29), 2, "2026-03-01", 61],
  ])("from %s over %d months starts %s for %d days", (cursor, months, from, days) => {
    expect(timelineRange(cursor, months)).toEqual({ from, days });
  });
});

describe("task bars", () => {
  it("draws a task begun last month from before the range and skips repeating and undated tasks", () => {
    const { bars } = taskBars(
      [
        { id: "a", date: "2026-03-29", endDate: "2026-04-04" },
        { id: "r", date: "2026-04-02", repeat: { freq: "daily" } },
        { id: "u" },
        { id: "gone", date: "2026-03-01", endDate: "2026-03-31" },
      ],
      APRIL,
    );
    expect(bars.map((b) => [b.task.id, b.s, b.e])).toEqual([["a", -3, 3]]);
  });

  it("packs bars by first fit, longer first on the same start, and keeps four lanes when empty", () => {
    const tasks: Rec[] = [
      { id: "short", date: "2026-04-02" },
      { id: "long", date: "2026-04-02", endDate: "2026-04-06" },
      { id: "inside", date: "2026-04-04" },
      { id: "after", date: "2026-04-07" },
    ];
    const { bars, lanes } = taskBars(tasks, APRIL);
    expect(bars.map((b) => [b.task.id, b.lane])).toEqual([["long", 0], ["short", 1], ["inside", 1], ["after", 0]]);
    expect(lanes).toBe(4);
    expect(taskBars([], APRIL)).toEqual({ bars: [], lanes: 4 });
  });
});

describe("bars in view", () => {
  // Lanes of 40 px under 100 px of head and project rows, days of 20 px.
  const bars = [
    { s: 0, e: 2, lane: 0 },
    { s: 10, e: 30, lane: 0 },
    { s: 40, e: 41, lane: 0 },
    { s: 5, e: 5, lane: 3 },
    { s: 5, e: 6, lane: 9 },
  ].map((b, i) => ({ ...b, task: { id: `b${i}` } }));
  const ids = (view: { top: number; left: number; height: number; width: number }, ahead = 0) =>
    barsIn(bars, barWindow(view, 100, 40, 20, ahead)).map((b) => b.task.id);

  it.each([
    ["the top left corner", { top: 0, left: 0, height: 200, width: 200 }, 0, ["b0", "b1"]],
    ["a bar reaching in from the left", { top: 0, left: 400, height: 100, width: 200 }, 0, ["b1"]],
    ["scrolled down past the first lanes", { top: 200, left: 0, height: 100, width: 400 }, 0, ["b3"]],
    ["widened by what lies ahead", { top: 200, left: 0, height: 100, width: 400 }, 200, ["b0", "b1", "b3", "b4"]],
    ["past every bar", { top: 2000, left: 2000, height: 100, width: 100 }, 0, []],
  ])("%s", (_, view, ahead, expected) => {
    expect(ids(view, ahead)).toEqual(expected);
  });
});

describe("bar drags", () => {
  it("stops a three-day bar when its last day reaches the end of the range", () => {
    expect(movedStart(APRIL, { s: 10, e: 12 }, 29, 0)).toBe(27);
    expect(movedStart(APRIL, { s: -3, e: 3 }, 1, 1)).toBe(0);
  });

  it("moves a bar two days with its deadline, slot and per-day keys", () => {
    const task = { id: "t", date: "2026-04-06", endDate: "2026-04-08", deadline: "2026-04-08", perDay: { "2026-04-07": { done: true } } };
    const patch = movePatch(task, APRIL, { s: 5, e: 7 }, 7);
    expect(patch).toMatchObject({ date: "2026-04-08", endDate: "2026-04-10", deadline: "2026-04-10", perDay: { "2026-04-09": { done: true } } });
    expect(patch.slots).toEqual([expect.objectContaining({ date: "2026-04-08", endDate: "2026-04-10" })]);
  });

  it("stretched back onto its start day a bar loses its end and keeps its deadline", () => {
    const task = { id: "t", date: "2026-04-06", endDate: "2026-04-08", deadline: "2026-04-08" };
    const patch = stretchPatch(task, APRIL, { s: 5 }, 3);
    expect(patch.endDate).toBeNull();
    expect(Object.hasOwn(patch, "deadline")).toBe(false);
    expect(stretchPatch(task, APRIL, { s: 5 }, 9)).toMatchObject({ endDate: "2026-04-10", deadline: "2026-04-10" });
  });

  it.each([
    [1, 1.12, 1.12],
    [3.9, 1.12, 4],
    [0.52, 1 / 1.12, 0.5],
  ])("zoom %d by %d is %d", (z, f, out) => {
    expect(zoomStep(z, f)).toBe(out);
  });
});

describe("project rows", () => {
  const projects: Rec[] = [
    { id: "p", name: "Клип", deadline: "2026-04-20" },
    { id: "c", name: "Монтаж", parentId: "p" },
    { id: "f", name: "Готово" },
  ];
  it("spans the project and its children up to a later deadline and hides finished projects (a child whose tasks are all done) unless asked", () => {
    const tasks: Rec[] = [
      { id: "1", projectId: "c", date: "2026-04-03", done: true },
      { id: "2", projectId: "p", date: "2026-04-05", endDate: "2026-04-07" },
      { id: "3", projectId: "f", date: "2026-04-02", done: true },
    ];
    const rows = projectRows(projects, tasks, APRIL, false);
    expect(rows.map((r) => [r.project.id, r.s, r.e, r.done, r.total])).toEqual([["p", 2, 19, 1, 2]]);
    expect(projectRows(projects, tasks, APRIL, true).map((r) => r.project.id)).toEqual(["f", "p", "c"]);
  });
});
