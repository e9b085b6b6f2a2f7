import { describe, expect, it } from "vitest";
import { boardDoc } from "./fixture.test-util";
import { boardLinks, buildBoard, inputWaits, linkEnd, linkPath, nodeHeight, nodeWaits } from "./graphModel";
import { addPointPatch, linkPatch, reaches, unlinkPatch } from "./boardEdits";
import { BoardHistory, boardSnapshot, snapshotChange, splitPatches } from "./boardHistory";
import { applyLayoutIn } from "../graphEdits";

const chain = () =>
  boardDoc({
    tasks: [
      { id: "A", gx: 0, gy: 0 },
      { id: "B", gx: 300, gy: 0, deps: ["A"] },
      { id: "C", gx: 600, gy: 0, deps: ["B"] },
    ],
  });

describe("board cards", () => {
  it.each([
    [[], 78],
    [["a", "b", "c"], 136],
  ])("a card with inputs %j is %i tall", (deps, h) => expect(nodeHeight({ deps })).toBe(h));

  it("takes placed tasks, notes and instances of the project and its children only", () => {
    const doc = boardDoc({
      projects: [{ id: "p", name: "P" }, { id: "c", name: "C", parentId: "p" }, { id: "o", name: "O" }],
      tasks: [{ id: "a", gx: 1, gy: null }, { id: "b" }, { id: "x", gx: 1, projectId: "o" }, { id: "k", gx: 5, projectId: "c" }],
      notes: [{ id: "n", gx: 2, gy: 3, title: "" }],
      ghosts: [{ id: "g", projectId: "p", refKind: "task", refId: "a", x: 9, y: 9 }, { id: "g2", projectId: "p", refId: "gone" }],
    });
    const b = buildBoard(doc, "p");
    expect(b.nodes.map((n) => [n.id, n.gy, n.isGhost])).toEqual([["a", 60, false], ["k", 60, false], ["n", 3, false], ["g", 9, true]]);
    expect(b.map.get("n")?.title).toBe("Без названия");
    expect(b.map.get("g")?.refId).toBe("a");
  });
});

describe("linking", () => {
  it("refuses C as an input of A in A → B → C and accepts A as a second input of C", () => {
    const b = buildBoard(chain(), "p");
    expect(linkPatch(b, "C", "A")).toBeNull();
    const p = linkPatch(b, "A", "C");
    expect(p).toEqual({ id: "C", deps: ["B", "A"] });
    expect(nodeHeight({ deps: p!.deps! }) - nodeHeight(b.map.get("C")!)).toBe(22);
  });

  it.each([
    ["itself", "A", "A"],
    ["twice", "A", "B"],
    ["a missing input", "Z", "B"],
  ])("refuses a link to %s", (_n, from, to) => expect(linkPatch(buildBoard(chain(), "p"), from, to)).toBeNull());

  it("walks deps that hold a cycle without hanging", () => {
    const doc = boardDoc({ tasks: [{ id: "A", gx: 0, deps: ["B"] }, { id: "B", gx: 1, deps: ["A"] }, { id: "C", gx: 2 }] });
    const b = buildBoard(doc, "p");
    expect(reaches(b, "A", "C")).toBe(false);
    expect(linkPatch(b, "A", "C")).toEqual({ id: "C", deps: ["A"] });
  });

  it("unlinks an input and keeps its points", () => {
    const doc = boardDoc({ tasks: [{ id: "A", gx: 0 }, { id: "B", gx: 300, deps: ["A"], routes: { "A>B": [{ x: 1, y: 2 }] } }] });
    expect(unlinkPatch(buildBoard(doc, "p"), "A", "B")).toEqual({ id: "B", deps: [] });
  });
});

describe("link looks", () => {
  const doc = boardDoc({
    projects: [{ id: "p", name: "P" }, { id: "o", name: "O" }],
    tasks: [
      { id: "t", gx: 0, gy: 0 },
      { id: "d", gx: 0, gy: 200, done: true },
      { id: "far", gx: 0, gy: 0, projectId: "o" },
      { id: "r", gx: 400, gy: 0, deps: ["far", "n", "d"] },
      { id: "w", gx: 400, gy: 300, deps: ["t"] },
    ],
    notes: [{ id: "n", gx: 0, gy: 400 }],
  });
  const b = buildBoard(doc, "p");
  it("draws a note input and a done input ready, an open task waiting", () => {
    expect([inputWaits(b, "n"), inputWaits(b, "d"), inputWaits(b, "t")]).toEqual([false, false, true]);
    expect(nodeWaits(b, b.map.get("r")!)).toBe(false);
    expect(nodeWaits(b, b.map.get("w")!)).toBe(true);
  });
  it("draws no link for an input of another project; its slot stays free", () => {
    expect(boardLinks(b).filter((l) => l.to === "r")).toEqual([
      { from: "n", to: "r", slot: 1 },
      { from: "d", to: "r", slot: 2 },
    ]);
    expect(linkEnd(b.map.get("r")!, "d")).toEqual({ x: 400, y: 84 });
  });
  it("bends a plain link by 0.45 of its run, at least 40", () => {
    expect(linkPath([{ x: 0, y: 0 }, { x: 50, y: 10 }])).toBe("M 0 0 C 40 0, 10 10, 50 10");
    expect(linkPath([{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 200, y: 50 }])).toBe("M 0 0 C 40 0, 60 0, 100 0 C 140 0, 160 50, 200 50");
  });
});

describe("link points", () => {
  const doc = boardDoc({
    tasks: [
      { id: "A", gx: 0, gy: 0 },
      { id: "B", gx: 600, gy: 0, deps: ["A"], routes: { "A>B": [{ x: 300, y: 200 }] } },
    ],
  });
  const b = buildBoard(doc, "p");
  it("adds no point 20 units from a card, and one 40 units away in x order", () => {
    expect(addPointPatch(b, "A", "B", { x: 100, y: -20 })).toBeNull();
    expect(addPointPatch(b, "A", "B", { x: 250.4, y: -40 })?.routes).toEqual({ "A>B": [{ x: 250, y: -40 }, { x: 300, y: 200 }] });
    expect(addPointPatch(b, "A", "B", { x: 400, y: 120 })?.routes?.["A>B"]).toEqual([{ x: 300, y: 200 }, { x: 400, y: 120 }]);
  });
});

describe("board undo", () => {
  it("brings positions and links back and never touches the area's undo", () => {
    const before = chain();
    const board = buildBoard(before, "p");
    const history = new BoardHistory();
    const snap = boardSnapshot(before, board);
    history.push(snap);
    const after = applyLayoutIn(before, splitPatches(before, board, [{ id: "A", gx: 99, gy: 98 }, linkPatch(board, "A", "C")!]));
    expect(after.tasks.find((x) => x.id === "C")?.deps).toEqual(["B", "A"]);
    const back = history.undo(boardSnapshot(after, buildBoard(after, "p")));
    const restored = applyLayoutIn(after, snapshotChange(back!));
    expect(restored.tasks.map((x) => [x.id, x.gx, x.deps])).toEqual(before.tasks.map((x) => [x.id, x.gx, x.deps]));
    expect(history.canUndo).toBe(false);
    expect(history.canRedo).toBe(true);
  });
  it("keeps at most 32 steps", () => {
    const h = new BoardHistory();
    for (let i = 0; i < 40; i += 1) h.push(String(i));
    let n = 0;
    while (h.undo("x") !== null) n += 1;
    expect(n).toBe(32);
  });
  it("moves an instance's place to its x and y", () => {
    const doc = boardDoc({ tasks: [{ id: "a", gx: 0 }], ghosts: [{ id: "g", projectId: "p", refId: "a", x: 0, y: 0 }] });
    const change = splitPatches(doc, buildBoard(doc, "p"), [{ id: "g", gx: 5, gy: 6, deps: ["a"] }]);
    expect(change.ghosts?.[0]).toMatchObject({ id: "g", x: 5, y: 6, deps: ["a"] });
  });
});
