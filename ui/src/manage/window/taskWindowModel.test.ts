import { describe, expect, it } from "vitest";
import { slotsFromTimes } from "../../core/model/slots";
import type { Rec } from "../../core/model/types";
import { updateTaskIn } from "../../core/model/taskEdits";
import type { KestrixDocument } from "../../core/model/types";
import {
  addSlotPatch,
  endDatePatch,
  endTimePatch,
  estimatePatch,
  focusFigures,
  repeatPatch,
  slotStartPatch,
  startDatePatch,
  startTimePatch,
  toggleWeekday,
} from "./taskWindowModel";

const TODAY = "2026-07-08";
const planned = (times: Rec[], extra: Rec = {}): Rec => ({ id: "t", title: "x", ...slotsFromTimes(times), ...extra });
// The root merges a patch through updateTask; the result is what the document keeps.
const applied = (task: Rec, patch: Rec | null): Rec => {
  if (!patch) return task;
  const doc = { tasks: [task] } as unknown as KestrixDocument;
  return updateTaskIn(doc, "t", patch)!.tasks[0]!;
};

describe("task window dates and times", () => {
  it.each([
    [{ date: "2026-07-20" }, "2026-07-20"],
    [{}, TODAY],
  ])("a task without slots (%j) gets a slot there when its start time is set", (fields, day) => {
    const task = applied({ id: "t", ...fields, slots: [], estimate: 1.5 }, startTimePatch({ id: "t", ...fields, slots: [], estimate: 1.5 }, 600, TODAY));
    expect(task.slots).toHaveLength(1);
    expect(task).toMatchObject({ date: day, startMin: 600, endMin: 690 });
  });

  it("clearing the start date of a three-slot task removes only the first slot", () => {
    const task = planned([{ date: "2026-07-01" }, { date: "2026-07-03" }, { date: "2026-07-05" }]);
    const after = applied(task, startDatePatch(task, null, TODAY));
    expect((after.slots as Rec[]).map((s) => s.date)).toEqual(["2026-07-03", "2026-07-05"]);
    expect(after.date).toBe("2026-07-03");
  });

  it("an end date before the start leaves the task single-day, and on a task without slots does nothing", () => {
    const task = planned([{ date: "2026-07-10" }], { deadline: null });
    const after = applied(task, endDatePatch(task, "2026-07-05"));
    expect(after).toMatchObject({ date: "2026-07-10", endDate: null, deadline: null });
    expect(endDatePatch({ id: "t", slots: [] }, "2026-07-20")).toBeNull();
    const later = applied(task, endDatePatch(task, "2026-07-12"));
    expect(later).toMatchObject({ endDate: "2026-07-12", deadline: "2026-07-12", repeat: null });
  });

  it.each([
    [23 * 60, 2, 1430],
    [600, undefined, 660],
    [600, 0.05, 610],
  ])("a start of %s with estimate %s ends at %s", (start, estimate, end) => {
    const task = planned([{ date: "2026-07-10" }], estimate !== undefined ? { estimate } : {});
    expect(applied(task, startTimePatch(task, start, TODAY))).toMatchObject({ startMin: start, endMin: end });
  });

  it("an end time writes the estimate and keeps at least ten minutes", () => {
    const task = planned([{ date: "2026-07-10", startMin: 600, endMin: 660 }], { estimate: 1 });
    expect(applied(task, endTimePatch(task, 705))).toMatchObject({ endMin: 705, estimate: 1.8 });
    expect(applied(task, endTimePatch(task, 540))).toMatchObject({ endMin: 610, estimate: 0.2 });
  });

  it("the estimate moves the first slot's end of a timed task, else only itself", () => {
    const timed = planned([{ date: "2026-07-10", startMin: 600, endMin: 660 }], { estimate: 1 });
    expect(applied(timed, estimatePatch(timed, 2))).toMatchObject({ endMin: 720, estimate: 2 });
    expect(estimatePatch(planned([{ date: "2026-07-10" }]), 2)).toEqual({ estimate: 2 });
  });
});

describe("task window repeat and weekdays", () => {
  it("по дням on a Wednesday-dated task picks Wednesday; нет keeps the date", () => {
    const task = planned([{ date: "2026-07-08" }]);
    const weekly = applied(task, repeatPatch(task, "weekly", TODAY));
    expect(weekly.repeat).toEqual({ freq: "weekly", days: [2], until: null });
    expect(weekly.date).toBe("2026-07-08");
    const off = applied(weekly, repeatPatch(weekly, "none", TODAY));
    expect(off).toMatchObject({ repeat: null, date: "2026-07-08" });
  });

  it.each([
    [null, 3, [0, 1, 2, 4, 5, 6]],
    [[3], 3, [3]],
    [[0, 1, 2, 4, 5, 6], 3, null],
  ] as const)("toggling in %j the day %s gives %j", (list, day, expected) => {
    expect(toggleWeekday(list as number[] | null, day)).toEqual(expected);
  });
});

describe("task window slots and focus", () => {
  it("a new slot goes on the day after the last one with its times; a start keeps the length", () => {
    const task = planned([{ date: "2026-07-10", endDate: "2026-07-12", startMin: 600, endMin: 660 }]);
    const added = applied(task, addSlotPatch(task, TODAY));
    expect((added.slots as Rec[])[1]).toMatchObject({ date: "2026-07-13", startMin: 600, endMin: 660 });
    const slot = (added.slots as Rec[])[1] as never;
    expect((applied(added, slotStartPatch(added, slot, 1400)).slots as Rec[])[1]).toMatchObject({ startMin: 1400, endMin: 1430 });
  });

  it("counts the timer and the log against the plan", () => {
    expect(focusFigures({ estimate: 1, spentMinutes: 30, log: [{ h: 0.5 }] })).toMatchObject({ fact: 60, percent: 100, over: false });
    expect(focusFigures({ estimate: 1, log: [{ h: 1.25 }] })).toMatchObject({ fact: 75, percent: 100, over: true });
    expect(focusFigures({ estimate: 0, spentMinutes: 10 })).toMatchObject({ percent: 0, over: false });
  });
});
