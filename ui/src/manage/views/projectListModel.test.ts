import { describe, expect, it } from "vitest";
import { boardDoc } from "../graph/fixture.test-util";
import { listDepths, listItems, listLink, listWaits, sortItems } from "./projectListModel";
import { isSection, sectionDays, sections, tabCountText } from "./sectionsModel";

describe("project list", () => {
  const doc = boardDoc({
    tasks: [
      { id: "z", title: "Я" },
      { id: "b", title: "Б", deps: ["n"], date: "2026-03-05", important: true },
      { id: "a", title: "А", date: "2026-03-01", deadline: "2026-03-09", meeting: true },
      { id: "off", title: "В", noPlan: true },
    ],
    notes: [{ id: "n", title: "" }],
  });
  const { tasks, map } = listItems(doc, "p");

  it("lists stages that are planned, and sorts them five ways", () => {
    const depths = listDepths(map);
    expect(depths.get("b")).toBe(1);
    const order = (mode: Parameters<typeof sortItems>[1]) => sortItems(tasks, mode, depths).map((i) => i.id);
    expect(order("order")).toEqual(["a", "z", "b"]);
    expect(order("date")).toEqual(["a", "b", "z"]);
    expect(order("deadline")).toEqual(["a", "z", "b"]);
    expect(order("prio")).toEqual(["a", "b", "z"]);
    expect(order("name")).toEqual(["a", "b", "z"]);
    expect(map.get("n")?.title).toBe("Без названия");
  });

  it("links by handle once, and accepts what the board would refuse", () => {
    expect(listLink(map, "a", "z")).toEqual(["a"]);
    const linked = listItems({ ...doc, tasks: doc.tasks.map((x) => (x.id === "z" ? { ...x, deps: ["a"] } : x)) }, "p").map;
    expect(listLink(linked, "a", "z")).toBeNull();
    expect(listLink(linked, "z", "a")).toEqual(["z"]);
    expect(listLink(map, "a", "a")).toBeNull();
  });

  it("sorts deps that hold a cycle without hanging and marks a waiting row", () => {
    const cyc = listItems(boardDoc({ tasks: [{ id: "x", deps: ["y"] }, { id: "y", deps: ["x"] }] }), "p");
    const depths = listDepths(cyc.map);
    expect(sortItems(cyc.tasks, "order", depths)).toHaveLength(2);
    expect(listWaits(cyc.map, cyc.map.get("x")!)).toBe(true);
    expect(listWaits(map, map.get("b")!)).toBe(false);
  });
});

describe("sections", () => {
  it("keeps multi-day tasks without repeat, open by start and finished latest first", () => {
    const tasks = [
      { id: "s2", projectId: "p", date: "2026-03-10", endDate: "2026-03-12" },
      { id: "s1", projectId: "p", date: "2026-03-03", endDate: "2026-03-05" },
      { id: "rep", projectId: "p", date: "2026-03-03", endDate: "2026-03-05", repeat: { freq: "daily" } },
      { id: "d1", projectId: "p", date: "2026-01-01", endDate: "2026-01-02", done: true, doneAt: "2026-01-02T10:00:00Z" },
      { id: "d2", projectId: "p", date: "2026-02-01", endDate: "2026-02-02", done: true, doneAt: "2026-02-02T10:00:00Z" },
      { id: "one", projectId: "p", date: "2026-03-03" },
    ];
    const out = sections(tasks, [{ id: "p" }], null);
    expect(out.open.map((x) => x.id)).toEqual(["s1", "s2"]);
    expect(out.done.map((x) => x.id)).toEqual(["d2", "d1"]);
    expect(isSection(tasks[2]!)).toBe(false);
    expect(sectionDays(tasks[1]!)).toBe(3);
  });
  it.each([
    [1, "1 вкладка"],
    [2, "2 вкладки"],
    [5, "5 вкладок"],
  ])("words %i tabs", (n, text) => expect(tabCountText(n)).toBe(text));
});
