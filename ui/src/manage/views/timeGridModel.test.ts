import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Rec } from "../../core/model/types";
import { isTaskDoneOn, taskOccursOn, taskTimeOn } from "../../core/model/schedule";
import {
  bladeEdit,
  blockClick,
  blockMovePatch,
  blockResizePatch,
  columnBlocks,
  edgeZone,
  layoutBlocks,
  minuteTop,
  movedBlockStart,
  newRange,
  pointerColumn,
  pointerMinute,
  resizedBottom,
  resizedTop,
  slotMoveEdit,
  slotResizeEdit,
  stretchedEnd,
  type GridBlock,
} from "./timeGridModel";
import { weekOccurrences } from "./weekOccurrences";
import { restoreTimeZone } from "../../testing/timeZone";

const at = (minute: number) => pointerMinute(minuteTop(minute));
const slotTask = (slots: Rec[]): Rec => ({ id: "t", date: String(slots[0]!.date), slots });
const times = (patch: Rec) => (patch.slots as Rec[]).map((s) => [s.date, s.startMin, s.endMin]);

describe("pointer and gestures", () => {
  it("starts a range on the snapped minute and keeps it ten minutes long at least", () => {
    const a = at(607);
    expect(newRange(a)).toEqual({ a: 610, b: 640 });
    expect(stretchedEnd(a, at(540))).toBe(620);
    expect(stretchedEnd(a, at(700))).toBe(700);
  });

  it.each([
    [-30, 420],
    [minuteTop(1500), 1380],
    [minuteTop(604), 600],
  ])("a point %d px down reads minute %d", (y, minute) => {
    expect(pointerMinute(y)).toBe(minute);
  });

  it("clamps the column to the week", () => {
    expect([pointerColumn(10, 100), pointerColumn(52 + 250, 100), pointerColumn(2000, 100)]).toEqual([0, 2, 6]);
  });

  it("stops a moved 90-minute block at 21:30-23:00 and at 07:00", () => {
    expect(movedBlockStart(at(1380), 30, 90)).toBe(1290);
    expect(movedBlockStart(at(430), 60, 90)).toBe(420);
  });

  it("stops the top edge of 10:00-11:00 at 10:50 and the bottom at 10:10", () => {
    expect(resizedTop(660, at(655))).toBe(650);
    expect(resizedTop(660, at(380))).toBe(420);
    expect(resizedBottom(600, at(560))).toBe(610);
  });

  it.each([
    [6, 4],
    [27, 9],
    [90, 11],
  ])("a block %d px high has %d px edge zones", (height, zone) => {
    expect(edgeZone(height)).toBe(zone);
  });

  it.each([
    [1, null, 0, "open"],
    [2, null, 0, "select"],
    [2, { taskId: "t", at: 1000 }, 1400, "open"],
    [2, { taskId: "t", at: 1000 }, 1401, "select"],
    [2, { taskId: "other", at: 1000 }, 1100, "select"],
  ])("with %d open clicks after %j a click at %d does %s", (clicks, last, now, action) => {
    expect(blockClick(clicks, last, "t", now)).toBe(action);
  });
});

const blocksOn = (tasks: readonly Rec[], day: string) => columnBlocks(weekOccurrences(tasks, [day], () => 8).byDay[0]!, day);

describe("blocks of a column", () => {
  it("shows a block per timed single-day slot and a repeating task at its time", () => {
    const tasks: Rec[] = [
      slotTask([
        { id: "a", date: "2026-03-30", startMin: 600, endMin: 660 },
        { id: "b", date: "2026-03-30", startMin: 720, endMin: 780 },
        { id: "c", date: "2026-04-01", startMin: 600, endMin: 660 },
      ]),
      { id: "r", date: "2026-03-01", startMin: 540, endMin: 570, repeat: { freq: "daily" } },
      { id: "u", date: "2026-03-30" },
    ];
    const blocks = blocksOn(tasks, "2026-03-30");
    expect(blocks.map((b) => [b.task.id, b.slot?.id ?? null, b.s, b.e])).toEqual([
      ["r", null, 540, 570],
      ["t", "a", 600, 660],
      ["t", "b", 720, 780],
    ]);
  });

  it("shows a timed multi-day task on each of its days", () => {
    const task = { id: "m", date: "2026-03-30", endDate: "2026-04-01", startMin: 600, endMin: 660, slots: [{ id: "s", date: "2026-03-30", endDate: "2026-04-01", startMin: 600, endMin: 660 }] };
    expect(blocksOn([task], "2026-03-31").map((b) => [b.slot, b.s])).toEqual([[null, 600]]);
  });

  it("puts overlapping blocks side by side and a later free block at full width", () => {
    const block = (id: string, s: number, e: number): GridBlock => ({ task: { id }, slot: null, s, e, col: -1, cols: -1 });
    const laid = layoutBlocks([block("c", 700, 720), block("b", 630, 690), block("a", 600, 660), block("d", 670, 700), block("e", 720, 740)]);
    expect(Object.fromEntries(laid.map((b) => [b.task.id, [b.col, b.cols]]))).toEqual({
      a: [0, 2],
      b: [1, 2],
      d: [0, 2],
      c: [0, 1],
      e: [0, 1],
    });
  });
});

describe("slot edits", () => {
  const monday = slotTask([{ id: "s1", date: "2026-03-30", startMin: 600, endMin: 660 }]);

  it("copies a slot with Alt and leaves the original untouched", () => {
    const edit = slotMoveEdit(monday, "s1", "2026-03-31", 840, 60, true)!;
    expect(edit.label).toBe("ещё один отрезок");
    expect(times(edit.patch as Rec)).toEqual([
      ["2026-03-30", 600, 660],
      ["2026-03-31", 840, 900],
    ]);
    expect(((edit.patch as Rec).slots as Rec[])[0]!.id).toBe("s1");
  });

  it("moves the slot itself without Alt", () => {
    const edit = slotMoveEdit(monday, "s1", "2026-03-31", 840, 60, false)!;
    expect([edit.label, times(edit.patch as Rec)]).toEqual(["перенос отрезка", [["2026-03-31", 840, 900]]]);
  });

  it("stretches a slot, re-estimating a task of one slot only", () => {
    const one = slotResizeEdit(monday, "s1", 600, 690);
    expect([one.label, (one.patch as Rec).estimate]).toEqual(["растягивание отрезка", 1.5]);
    const two = slotTask([...(monday.slots as Rec[]), { id: "s2", date: "2026-03-31", startMin: 600, endMin: 660 }]);
    expect((slotResizeEdit(two, "s1", 600, 690).patch as Rec).estimate).toBeUndefined();
  });

  it("cuts 11:00-13:00 at 12:00 into two slots and does nothing at 11:00", () => {
    const task = slotTask([{ id: "s", date: "2026-04-01", startMin: 660, endMin: 780 }]);
    const edit = bladeEdit(task, "s", 720, "2026-04-01")!;
    expect([edit.label, times(edit.patch as Rec)]).toEqual([
      "разрез отрезка",
      [
        ["2026-04-01", 660, 720],
        ["2026-04-01", 720, 780],
      ],
    ]);
    expect(bladeEdit(task, "s", 660, "2026-04-01")).toBeNull();
  });
});

const savedTz = process.env.TZ;
afterAll(() => {
  restoreTimeZone(savedTz);
});

// Europe/Berlin changes to summer time on 29 March 2026, between the days moved over.
describe.each(["Europe/Berlin", "Asia/Novosibirsk"])("blocks without a slot in %s", (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it("moves a daily task's Wednesday to Thursday: Wednesday skipped, Thursday forced over its ticked occurrence", () => {
    const task: Rec = { id: "d", date: "2026-03-01", startMin: 540, endMin: 600, repeat: { freq: "daily" }, perDay: { "2026-04-02": { done: true } } };
    const patch = blockMovePatch(task, "2026-04-01", 1, 780, 60);
    expect(patch).toEqual({ perDay: { "2026-04-01": { skip: true }, "2026-04-02": { startMin: 780, endMin: 840, forced: true } } });
    const moved = { ...task, ...patch };
    expect(taskOccursOn(moved, "2026-04-01")).toBe(false);
    expect([taskTimeOn(moved, "2026-04-02"), isTaskDoneOn(moved, "2026-04-02")]).toEqual([{ s: 780, e: 840 }, false]);
  });

  it("moves a multi-day task a day later with its deadline and per-day keys", () => {
    const task: Rec = { id: "m", date: "2026-03-28", endDate: "2026-03-30", deadline: "2026-03-30", startMin: 600, endMin: 660, perDay: { "2026-03-29": { startMin: 700, endMin: 760 } } };
    expect(blockMovePatch(task, "2026-03-29", 1, 900, 60)).toEqual({
      date: "2026-03-29",
      endDate: "2026-03-31",
      deadline: "2026-03-31",
      perDay: { "2026-03-30": { startMin: 700, endMin: 760 } },
    });
  });

  it("moves a one-day task to its new day and time", () => {
    expect(blockMovePatch({ id: "o", date: "2026-03-29", startMin: 600, endMin: 660 }, "2026-03-29", -2, 720, 60)).toEqual({
      date: "2026-03-27",
      startMin: 720,
      endMin: 780,
    });
  });

  it("changes only the grabbed day of a multi-day or repeating task moved within it", () => {
    const task: Rec = { id: "m", date: "2026-03-28", endDate: "2026-03-30", perDay: { "2026-03-29": { done: true } } };
    expect(blockMovePatch(task, "2026-03-29", 0, 720, 60)).toEqual({ perDay: { "2026-03-29": { done: true, startMin: 720, endMin: 780 } } });
    expect(blockResizePatch(task, "2026-03-30", 600, 630)).toEqual({ perDay: { "2026-03-29": { done: true }, "2026-03-30": { startMin: 600, endMin: 630 } } });
    expect(blockResizePatch({ id: "o", date: "2026-03-29" }, "2026-03-29", 600, 690)).toEqual({ startMin: 600, endMin: 690, estimate: 1.5 });
  });
});
