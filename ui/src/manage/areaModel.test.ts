import { describe, expect, it } from "vitest";
import { capacityFor, closeProjectTab, hoursByDay, pickProject, pickView, sideCounts, START_PLACE } from "./areaModel";
import { paletteEntries } from "./ViewPalette";

const WED = "2026-03-04";
const SAT = "2026-03-07";

describe("the manage root's model", () => {
  it("gives a day's capacity", () => {
    const cap = capacityFor({ defaultHours: 7, dayOverrides: { [WED]: { hours: 0 } } });
    expect([cap(SAT), cap(WED), cap("2026-03-05")]).toEqual([0, 0, 7]);
    expect(capacityFor({ planWeekends: true, defaultHours: "x" })(SAT)).toBe(6);
  });

  it("adds planned hours of open occurrences only", () => {
    const cap = capacityFor({});
    const range = { from: "2026-03-01", to: "2026-03-31" };
    const tasks = [
      { id: "r", date: "2026-03-02", repeat: { freq: "daily" }, estimate: 1, perDay: { "2026-03-03": { done: true } } },
      { id: "m", date: "2026-03-05", endDate: "2026-03-09", estimate: 2, slots: [{ id: "s", date: "2026-03-05", endDate: "2026-03-09" }] },
      { id: "d", date: "2026-03-05", done: true, slots: [{ id: "s2", date: "2026-03-05" }] },
    ];
    const hours = hoursByDay(tasks, range, cap);
    expect([hours["2026-03-02"], hours["2026-03-03"], hours["2026-03-05"], hours[SAT], hours["2026-03-09"]]).toEqual([1, undefined, 3, 1, 3]);
  });

  it("updates the sum after a few records change as a fresh sum would give it", () => {
    const cap = capacityFor({});
    const range = { from: "2026-03-01", to: "2026-03-31" };
    let tasks: Record<string, unknown>[] = Array.from({ length: 30 }, (_, i) =>
      i % 3 === 0
        ? { id: `t${i}`, date: `2026-03-${String(2 + (i % 9)).padStart(2, "0")}`, repeat: { freq: "daily" }, estimate: 0.1 * (i % 4) }
        : { id: `t${i}`, date: `2026-03-${String(2 + (i % 20)).padStart(2, "0")}`, estimate: 0.3 + (i % 5) },
    );
    const fresh = (list: typeof tasks) => hoursByDay([...list, {}], range, cap);
    const same = (a: Record<string, number>, b: Record<string, number>) => {
      for (const day of new Set([...Object.keys(a), ...Object.keys(b)])) expect(a[day] ?? 0).toBeCloseTo(b[day] ?? 0, 9);
    };
    hoursByDay(tasks, range, cap);
    for (const i of [0, 4, 9, 4, 17]) {
      tasks = tasks.map((x, k) => (k === i ? { ...x, done: !x.done, estimate: Number(x.estimate) + 1 } : x));
      same(hoursByDay(tasks, range, cap), fresh(tasks));
    }
    // The answer is the caller's own: changing it leaves the kept sum alone.
    const mine = hoursByDay(tasks, range, cap);
    mine["2026-03-02"] = 999;
    same(hoursByDay(tasks.slice(), range, cap), fresh(tasks));
  });

  it("counts today, the week and the inbox", () => {
    const tasks = [{ date: "2026-03-02" }, { date: WED }, { date: null }, { date: null, done: true }, { date: "2026-03-06" }];
    expect(sideCounts(tasks, capacityFor({}), WED)).toEqual({ today: 2, week: 3, inbox: 1 });
  });

  it("moves between views, projects and their tabs", () => {
    const onProject = pickProject(START_PLACE, "p");
    expect(onProject).toMatchObject({ view: "board", filter: "p", tabs: ["p"] });
    expect(pickView(onProject, "board")).toBe(onProject);
    expect(pickView(onProject, "board").filter).toBe("p");
    expect(pickView(onProject, "today").filter).toBeNull();
    expect(pickView(onProject, "list")).toMatchObject({ view: "graph", lastProjectView: "graph" });
    expect(closeProjectTab(onProject, "p")).toMatchObject({ view: "today", filter: null, tabs: [] });
    // Without the project views built the current view stays.
    expect(pickProject(START_PLACE, "p", (v) => v === "today")).toMatchObject({ view: "today", filter: "p" });
  });
});

describe("the view palette's entries", () => {
  const views = [
    { id: "today", label: "Сегодня", on: true },
    { id: "board", label: "Канбан", on: false },
    { id: "table", label: "Таблица", on: false },
  ];
  it("puts the views that are on first and names the project on its views", () => {
    expect(paletteEntries(views, null, "").map((v) => [v.id, v.on])).toEqual([["today", true], ["board", false], ["table", false]]);
    expect(paletteEntries(views, "TORVE", "")).toEqual([
      { id: "today", label: "Сегодня", on: true },
      { id: "board", label: "Канбан · TORVE", on: true },
      { id: "table", label: "Таблица · TORVE", on: false },
    ]);
    expect(paletteEntries(views, null, "ТАБ").map((v) => v.id)).toEqual(["table"]);
    expect(paletteEntries(views, null, "нет такого")).toEqual([]);
  });
});
