import { describe, expect, it } from "vitest";
import { boardDoc } from "./fixture.test-util";
import { buildBoard } from "./graphModel";
import { planPatches, planSchedule, type PlanState } from "./graphSchedule";
import { capacityFor } from "../areaModel";
import { applyLayoutIn } from "../graphEdits";
import { BoardHistory, boardSnapshot, snapshotChange } from "./boardHistory";
import type { Rec } from "../../core/model/types";

// 2026-03-02 is a Monday.
const MON = "2026-03-02";
const cap8 = capacityFor({ defaultHours: 8 });
const base: PlanState = { target: "2026-03-20", dir: "fwd", hoursPerDay: 6, others: true, reserve: 0 };
const twoStages = (more: Rec[] = []) =>
  boardDoc({
    tasks: [
      { id: "A", gx: 0, gy: 0, estimate: 8 },
      { id: "B", gx: 300, gy: 0, estimate: 8, deps: ["A"] },
      ...more,
    ],
  });
const plan = (doc = twoStages(), state: Partial<PlanState> = {}, today = MON, capacityOf = cap8) =>
  planSchedule({ board: buildBoard(doc, "p"), settings: doc.settings, capacityOf, tasks: doc.tasks, today }, { ...base, ...state });

describe("schedule from the graph", () => {
  it("lays A → B of 8 hours forward on two working days from dayStart", () => {
    const out = plan()!;
    expect(out.entries.map((e) => [e.id, e.date, e.endDate, e.deadline])).toEqual([
      ["A", MON, null, MON],
      ["B", "2026-03-03", null, "2026-03-03"],
    ]);
    expect(out.entries[0]!.perDay[MON]).toEqual({ startMin: 600, endMin: 1080 });
    expect(out.summary).toMatchObject({ total: 16, start: MON, end: "2026-03-03", late: false, days: 2 });
  });

  it("offers 6.4 hours a day with a 20 % reserve", () => {
    const out = plan(undefined, { reserve: 20 })!;
    expect(out.entries[0]).toMatchObject({ date: MON, endDate: "2026-03-03" });
    // A takes 6.4 on Monday and 1.6 on Tuesday; B takes the 4.8 left on Tuesday, after A.
    expect(out.entries[0]!.perDay["2026-03-03"]).toEqual({ startMin: 600, endMin: 696 });
    expect(out.entries[1]!.perDay["2026-03-03"]).toEqual({ startMin: 696, endMin: 984 });
  });

  it("walks backward to a Sunday past the weekend and ends on the Friday before", () => {
    const out = plan(undefined, { dir: "back", target: "2026-03-15" })!;
    expect(out.entries.map((e) => [e.id, e.date, e.deadline])).toEqual([
      ["A", "2026-03-12", "2026-03-12"],
      ["B", "2026-03-13", "2026-03-13"],
    ]);
    expect(out.summary.late).toBe(false);
  });

  it("counts 4 busy hours on each day of another project's three-day task", () => {
    const other = { id: "X", projectId: "o", date: MON, endDate: "2026-03-04", estimate: 4 };
    const doc = boardDoc({ projects: [{ id: "p", name: "P" }, { id: "o", name: "O" }], tasks: [{ id: "A", gx: 0, estimate: 8 }, other] });
    const out = plan(doc)!;
    expect(Object.keys(out.entries[0]!.perDay)).toEqual([MON, "2026-03-03"]);
    expect(out.entries[0]).toMatchObject({ date: MON, deadline: "2026-03-03" });
    expect(plan(doc, { others: false })!.entries[0]).toMatchObject({ date: MON, endDate: null });
  });

  it("leaves a stage it cannot place within 400 days without dates, and says late forward", () => {
    const out = plan(undefined, { target: MON }, MON, () => 0)!;
    expect(out.entries.every((e) => e.date === null && e.deadline === null && e.endDate === null)).toBe(true);
    const late = plan(undefined, { target: MON })!;
    expect(late.summary).toMatchObject({ late: true, gap: 8 });
  });

  it("says late backward and counts the free hours missed since the start", () => {
    const out = plan(undefined, { dir: "back", target: "2026-03-03" }, "2026-03-03")!;
    expect(out.summary).toMatchObject({ start: "2026-03-02", late: true, gap: 16 });
  });

  it("leaves done tasks and instances out and shows nothing without stages", () => {
    expect(plan(boardDoc({ tasks: [{ id: "A", gx: 0, done: true }] }))).toBeNull();
  });

  it("handles deps that hold a cycle", () => {
    const doc = boardDoc({ tasks: [{ id: "A", gx: 0, deps: ["B"] }, { id: "B", gx: 1, deps: ["A"] }] });
    expect(plan(doc)!.entries).toHaveLength(2);
  });

  it("is taken back by the board's undo with the old dates", () => {
    const doc = twoStages().tasks;
    const before = boardDoc({ tasks: doc.map((x) => (x.id === "A" ? { ...x, date: "2026-01-05", deadline: "2026-01-06" } : x)) });
    const board = buildBoard(before, "p");
    const out = plan(before)!;
    const history = new BoardHistory();
    history.push(boardSnapshot(before, board, out.entries.map((e) => e.id)));
    const after = applyLayoutIn(before, { tasks: planPatches(out.entries) });
    expect(after.tasks.find((x) => x.id === "A")?.date).toBe(MON);
    const back = applyLayoutIn(after, snapshotChange(history.undo(boardSnapshot(after, buildBoard(after, "p")))!));
    const a = back.tasks.find((x) => x.id === "A")!;
    expect([a.date, a.deadline, a.perDay]).toEqual(["2026-01-05", "2026-01-06", before.tasks[0]!.perDay ?? null]);
    expect(back.tasks.find((x) => x.id === "B")?.date ?? null).toBeNull();
  });
});
