import { describe, expect, it } from "vitest";
import type { Rec } from "../../core/model/types";
import { dayLists, heatColour, monthCells, quickTaskFields } from "./compactModel";

const TODAY = "2026-03-10";
const cap = () => 8;

describe("compact day lists", () => {
  const overdue = Array.from({ length: 9 }, (_, i): Rec => ({ id: `o${i}`, title: `o${i}`, date: "2026-03-01" }));

  it("9 overdue tasks show the count 9 and the first six, only on today", () => {
    const lists = dayLists(overdue, TODAY, TODAY, cap);
    expect([lists.overdueCount, lists.overdue.map((x) => x.id)]).toEqual([9, ["o0", "o1", "o2", "o3", "o4", "o5"]]);
    const later = dayLists(overdue, "2026-03-12", TODAY, cap);
    expect([later.overdueCount, later.timed, later.untimed]).toEqual([0, [], []]);
  });

  it("untimed: open before done, then meeting, important and urgent, important; timed by start", () => {
    const tasks: Rec[] = [
      { id: "doneMeeting", date: TODAY, meeting: true, done: true },
      { id: "plain", date: TODAY },
      { id: "imp", date: TODAY, important: true },
      { id: "impUrg", date: TODAY, important: true, urgent: true },
      { id: "meet", date: TODAY, meeting: true },
      { id: "late", date: TODAY, startMin: 900, endMin: 960 },
      { id: "early", date: TODAY, startMin: 540, endMin: 600 },
    ];
    const lists = dayLists(tasks, TODAY, TODAY, cap);
    expect(lists.untimed.map((x) => x.id)).toEqual(["meet", "impUrg", "imp", "plain", "doneMeeting"]);
    expect(lists.timed.map((x) => x.id)).toEqual(["early", "late"]);
  });
});

describe("heat map", () => {
  it.each([
    [3, 6, 0.5, 0, "rgba(242, 163, 60, 0.25)"],
    [9, 6, 1.4, 0.89, "rgba(228, 103, 71, 0.52)"],
    [0, 0, 0, 0, "rgba(122, 143, 212, 0.09)"],
    [0, 6, 0, 0, null],
  ])("%d hours of %d: r %d, t %d", (h, c, r, tt, background) => {
    const colour = heatColour(h, c);
    expect([colour.r, Math.round(colour.t * 100) / 100, colour.background]).toEqual([r, tt, background]);
  });

  it("42 cells from the Monday on or before the first", () => {
    const { first, days } = monthCells(new Date(2026, 2, 10), 1);
    expect([first.getMonth(), days[0], days.length, days.includes("2026-04-01")]).toEqual([3, "2026-03-30", 42, true]);
  });
});

describe("quick sheet", () => {
  const form = { title: "  Смонтировать  ", when: "today" as const, hours: 1, projectId: null, important: false };
  it.each(["", "   "])("refuses the title %j", (title) => expect(quickTaskFields({ ...form, title }, TODAY)).toBeNull());
  it("today, tomorrow and someday", () => {
    expect(quickTaskFields(form, TODAY)).toEqual({ title: "Смонтировать", projectId: null, date: TODAY, estimate: 1, important: false, noPlan: false });
    expect(quickTaskFields({ ...form, when: "tomorrow" }, TODAY)?.date).toBe("2026-03-11");
    expect(quickTaskFields({ ...form, when: "someday", hours: 4, projectId: "p", important: true }, TODAY)).toEqual({
      title: "Смонтировать",
      projectId: "p",
      date: null,
      estimate: 4,
      important: true,
      noPlan: true,
    });
  });
});
