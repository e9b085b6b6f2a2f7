import { describe, expect, it } from "vitest";
import type { Rec } from "./types";
import {
  addTaskSlot,
  copySlotTo,
  cutSlot,
  moveTaskSlot,
  removeTaskSlot,
  slotDays,
  slotLabels,
  slotPlace,
  slotsTotalMinutes,
  syncSlotsPatch,
  type SlotPatch,
} from "./slotEdits";

const slot = (id: string, date: string, endDate: string | null = null, startMin: number | null = null, endMin: number | null = null) => ({
  id,
  date,
  endDate,
  startMin,
  endMin,
});
const shape = (patch: SlotPatch | Rec | null) =>
  patch && (patch.slots as Rec[]).map((s) => [s.date, s.endDate, s.startMin, s.endMin]);

describe("slot edits", () => {
  it("keeps the list normalised and mirrors it on the task", () => {
    const task = { slots: [slot("a", "2026-03-10", null, 600, 660)] };
    const patch = addTaskSlot(task, { date: "2026-03-05", endDate: "2026-03-04", startMin: 700, endMin: 650 }) as Rec;
    expect(shape(patch)).toEqual([
      ["2026-03-05", null, null, null],
      ["2026-03-10", null, 600, 660],
    ]);
    expect([patch.date, patch.endDate, patch.startMin, patch.endMin]).toEqual(["2026-03-05", "2026-03-10", null, null]);
    // A repeating task keeps its own fields: only the list changes.
    expect(addTaskSlot({ ...task, repeat: { freq: "daily" } }, { date: "2026-03-01" })).toEqual({ slots: expect.any(Array) });
    expect(removeTaskSlot(task, "a")).toMatchObject({ slots: [], date: null });
  });

  it.each<[string, Rec, string, number, string, (string | number | null)[][] | null]>([
    ["a multi-day slot at an inner day", { slots: [slot("a", "2026-03-02", "2026-03-05", 600, 660)] }, "a", 0, "2026-03-04", [
      ["2026-03-02", "2026-03-03", 600, 660],
      ["2026-03-04", "2026-03-05", 600, 660],
    ]],
    ["a multi-day slot at its last day", { slots: [slot("a", "2026-03-02", "2026-03-03")] }, "a", 0, "2026-03-03", [
      ["2026-03-02", null, null, null],
      ["2026-03-03", null, null, null],
    ]],
    ["a multi-day slot at its first day", { slots: [slot("a", "2026-03-02", "2026-03-03")] }, "a", 0, "2026-03-02", null],
    ["a timed day at an inner minute", { slots: [slot("a", "2026-03-02", null, 600, 720)] }, "a", 650, "2026-03-02", [
      ["2026-03-02", null, 600, 650],
      ["2026-03-02", null, 650, 720],
    ]],
    ["a timed day at its start", { slots: [slot("a", "2026-03-02", null, 600, 720)] }, "a", 600, "2026-03-02", null],
    ["an untimed day", { slots: [slot("a", "2026-03-02")] }, "a", 650, "2026-03-02", null],
  ])("cutSlot: %s", (_name, task, id, minute, day, expected) => {
    expect(shape(cutSlot(task, id, minute, day))).toEqual(expected);
  });

  it("copies and moves slots keeping their length", () => {
    const task = { slots: [slot("a", "2026-03-02", "2026-03-04", 600, 690)] };
    expect(shape(copySlotTo(task, "a", "2026-03-09", 800))?.[1]).toEqual(["2026-03-09", null, 800, 890]);
    expect(shape(copySlotTo(task, "a", "2026-03-09", null))?.[1]).toEqual(["2026-03-09", null, 600, 690]);
    expect(copySlotTo(task, "zz", "2026-03-09", null)).toBeNull();
    expect(shape(moveTaskSlot(task, "2026-03-03", "2026-03-30"))).toEqual([["2026-03-30", "2026-04-01", 600, 690]]);
    expect(moveTaskSlot({}, null, "2026-03-30")).toEqual({ date: "2026-03-30" });
  });

  it("counts, places and labels slots", () => {
    const task = { slots: [slot("a", "2026-03-02", "2026-03-04", 600, 690), slot("b", "2026-03-03")] };
    expect(slotsTotalMinutes(task)).toBe(270);
    expect(slotPlace(task, "b")).toEqual({ n: 2, of: 2 });
    expect(slotPlace({ slots: [slot("a", "2026-03-02")] }, "a")).toBeNull();
    expect(slotLabels(task)).toEqual(["2 марта — 4 марта, 10:00–11:30", "3 марта"]);
    expect(slotDays(task)).toEqual(["2026-03-02", "2026-03-03", "2026-03-04"]);
  });

  it.each<[string, Rec, Rec, Rec]>([
    ["a date edit makes one slot", { slots: [slot("a", "2026-03-02"), slot("b", "2026-03-09")], startMin: 600, endMin: 660 }, { date: "2026-03-05" }, {
      date: "2026-03-05",
      startMin: 600,
      endMin: 660,
    }],
    ["clearing the date drops every slot", { slots: [slot("a", "2026-03-02")], date: "2026-03-02" }, { date: null }, { date: null, slots: [] }],
    ["a repeating task is left alone", { repeat: { freq: "daily" }, date: "2026-03-02" }, { date: "2026-03-05" }, { date: "2026-03-05" }],
    ["a patch without dates is left alone", { date: "2026-03-02" }, { title: "x" }, { title: "x" }],
    ["a slot edit keeps its own list", { date: "2026-03-02" }, { date: "2026-03-02", slots: [slot("a", "2026-03-02"), slot("b", "2026-03-05")] }, { date: "2026-03-02" }],
  ])("syncSlotsPatch: %s", (_name, task, patch, expected) => {
    const out = syncSlotsPatch(task, patch);
    expect(out).toMatchObject(expected);
    if (Array.isArray(patch.slots)) expect(out).toBe(patch);
    else if (Object.hasOwn(expected, "date") && !("repeat" in task)) expect(out.slots).toHaveLength(expected.date ? 1 : 0);
    else expect(out.slots).toBeUndefined();
  });
});
