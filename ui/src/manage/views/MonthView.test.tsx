// @vitest-environment jsdom
import { act } from "react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { monthCells } from "../../frame/pickers/DatePicker";
import { heatColour, hoursMark, monthDay } from "./monthModel";
import { MonthView, type MonthViewProps } from "./MonthView";
import { restoreTimeZone } from "../../testing/timeZone";

const view = mountRoot();
const DAY = "2026-03-25";
const cap = (hours: number) => () => hours;

describe("month day", () => {
  it.each([
    [7, 8, "7ч", false],
    [7, 6, "7ч!", true],
    [7.46, 6, "7.5ч!", true],
    [0, 0, "", false],
  ])("%d hours on a capacity of %d read %j (over %s)", (hours, capacity, mark, over) => {
    const d = monthDay(DAY, [], { [DAY]: hours }, cap(capacity));
    expect(hoursMark(d, "ч")).toBe(mark);
    expect(d.over).toBe(over);
    expect(d.off).toBe(capacity === 0);
    expect(heatColour(hours, capacity) === null).toBe(hours === 0);
  });

  it.each([
    [6, 6, "rgba(235,133,65,0.29)"],
    [3, 0, "rgba(242,163,60,0.18)"],
    [20, 8, "rgba(226,95,72,0.378)"],
  ])("heats %d hours on a capacity of %d as %s", (hours, capacity, colour) => {
    expect(heatColour(hours, capacity)).toBe(colour);
  });

  it("lists the first three open tasks of a day in order and counts the rest", () => {
    const tasks: Rec[] = [1, 2, 3, 4, 5, 6].map((n) => ({ id: `t${n}`, title: `${n}`, date: DAY, done: n === 2 }));
    const d = monthDay(DAY, tasks, {}, cap(6));
    expect(d.listed.map((x) => x.id)).toEqual(["t1", "t3", "t4"]);
    expect(d.more).toBe(2);
  });
});

const savedTz = process.env.TZ;
afterAll(() => {
  restoreTimeZone(savedTz);
});

describe.each(["Asia/Novosibirsk", "Europe/Berlin"])("month grid in %s", (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it("holds 42 days from the Monday before the first, across the clock change", () => {
    const days = monthCells(2026, 2);
    expect(days).toHaveLength(42);
    expect([days[0], days[6], days[41]]).toEqual(["2026-02-23", "2026-03-01", "2026-04-05"]);
    expect(days.slice(32, 36)).toEqual(["2026-03-27", "2026-03-28", "2026-03-29", "2026-03-30"]);
  });
});

describe("month view", () => {
  const props = (over: Partial<MonthViewProps> = {}): MonthViewProps => ({
    cursor: new Date(2026, 2, 10),
    setCursor: vi.fn(),
    hoursByDay: {},
    capacityOf: (day) => (day === "2026-03-28" || day === "2026-03-29" ? 0 : 8),
    tasks: [1, 2, 3, 4, 5].map((n) => ({ id: `t${n}`, title: `Задача ${n}`, date: DAY })),
    projects: [],
    onOpenWeek: vi.fn(),
    onDayCtx: vi.fn(),
    ...over,
  });

  it("marks a day off, lists three tasks and 'ещё 2', and opens the clicked day's week", () => {
    const p = props();
    view.render(<MonthView {...p} />);
    const cell = (day: string) => view.host.querySelector<HTMLElement>(`[data-month-day="${day}"]`)!;
    expect(cell("2026-03-28").textContent).toBe("28вых");
    expect(cell(DAY).querySelectorAll("[data-task-id]")).toHaveLength(3);
    expect(cell(DAY).querySelector("[data-month-more]")!.textContent).toBe("ещё 2…");
    act(() => cell(DAY).click());
    expect(p.onOpenWeek).toHaveBeenCalledWith(DAY);
    act(() => view.host.querySelector<HTMLElement>("[data-month-next]")!.click());
    expect(p.setCursor).toHaveBeenCalledWith(new Date(2026, 3, 1));
  });
});
