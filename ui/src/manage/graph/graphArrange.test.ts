import { describe, expect, it } from "vitest";
import { boardDoc } from "./fixture.test-util";
import { buildBoard, nodeHeight } from "./graphModel";
import { frameCarries, moveFrame, newInstances, offBoardItems, placementAt, removeFromBoard, tickedPlace, wrapFrame } from "./graphFrames";
import { cardLevels, detourRouting, fitStep, fitView, insertIntoLink, knifeCut, separateGroups, stageLayout } from "./graphLayout";
import { applyLayoutIn } from "../graphEdits";
import { splitPatches } from "./boardHistory";

describe("frames", () => {
  it("wraps one card titled «Монтаж» 26 units around it", () => {
    const b = buildBoard(boardDoc({ tasks: [{ id: "a", title: "Монтаж", gx: 100, gy: 200 }] }), "p");
    expect(wrapFrame(b.nodes, "p", { x: 0, y: 0 })).toMatchObject({ title: "Монтаж", x: 74, y: 174, w: 242, h: 130 });
    expect(wrapFrame([], "p", { x: 10.4, y: 20.6 })).toMatchObject({ title: "Этап", x: 10, y: 21, w: 480, h: 340 });
  });

  it("moves a card on its edge and a frame inside it, not a frame that only overlaps", () => {
    const frames = [
      { id: "F", projectId: "p", x: 0, y: 0, w: 500, h: 400 },
      { id: "in", projectId: "p", x: 20, y: 20, w: 100, h: 100 },
      { id: "half", projectId: "p", x: 450, y: 300, w: 200, h: 200 },
    ];
    const doc = boardDoc({ tasks: [{ id: "edge", gx: 480, gy: 10 }, { id: "out", gx: 900, gy: 0 }], frames });
    const b = buildBoard(doc, "p");
    expect(frameCarries(b, frames[0]!)).toEqual({ cards: [b.map.get("edge")], frames: ["in"] });
    const moved = moveFrame(b, doc.frames, frames[0]!, 10, 5);
    expect(moved.patches).toEqual([{ id: "edge", gx: 490, gy: 15 }]);
    expect(moved.frames.map((f) => [f.id, f.x, f.y])).toEqual([["F", 10, 5], ["in", 30, 25], ["half", 450, 300]]);
  });
});

describe("instances and the board", () => {
  it("makes instances that follow the pointer together", () => {
    const { ghosts, offsets } = newInstances([{ kind: "task", refId: "a", gx: 100, gy: 100 }, { kind: "note", refId: "n", gx: 300, gy: 160 }], "p");
    expect(ghosts.map((g) => [g.refKind, g.refId, g.x, g.y])).toEqual([["task", "a", 100, 100], ["note", "n", 300, 160]]);
    expect(placementAt({ x: 500, y: 500 }, offsets)).toEqual([{ x: 410, y: 470 }, { x: 610, y: 530 }]);
  });

  it("takes a task off the board into the Add menu and drops the links to it", () => {
    const doc = boardDoc({
      tasks: [{ id: "a", gx: 0, deps: ["x"] }, { id: "b", gx: 300, deps: ["a"], routes: { "a>b": [{ x: 1, y: 1 }] } }],
      ghosts: [{ id: "g", projectId: "p", refId: "b", deps: ["a"] }],
    });
    const change = removeFromBoard(doc, ["a"]);
    expect(change.tasks).toEqual({ a: { gx: null, gy: null, deps: [] }, b: { deps: [], routes: {} } });
    expect(change.ghosts[0]?.deps).toEqual([]);
    const after = applyLayoutIn(doc, change);
    expect(offBoardItems(after, new Set(["p"])).map((i) => i.record.id)).toEqual(["a"]);
  });

  it("places six ticked items in a row of four and two more 130 units lower", () => {
    expect([0, 1, 2, 3, 4, 5].map(tickedPlace)).toEqual([
      { x: 60, y: 60 }, { x: 280, y: 60 }, { x: 500, y: 60 }, { x: 720, y: 60 }, { x: 60, y: 190 }, { x: 280, y: 190 },
    ]);
  });
});

describe("stage layout", () => {
  it("pulls a lone source to level 2, right before its level-3 child", () => {
    const doc = boardDoc({
      tasks: [
        { id: "a", gx: 0, gy: 0 },
        { id: "b", gx: 0, gy: 0, deps: ["a"] },
        { id: "c", gx: 0, gy: 0, deps: ["b"] },
        { id: "d", gx: 0, gy: 0, deps: ["c", "lone"] },
        { id: "lone", gx: 0, gy: 500 },
      ],
    });
    const b = buildBoard(doc, "p");
    const out = stageLayout(b, doc.frames)!;
    const at = Object.fromEntries(out.patches.map((p) => [p.id, p.gx]));
    expect(at).toEqual({ a: 60, b: 370, c: 680, lone: 680, d: 990 });
  });

  it("runs a link over two levels around the columns and drops hand-made points", () => {
    const doc = boardDoc({
      tasks: [
        { id: "a", gx: 0, gy: 0 },
        { id: "b", gx: 0, gy: 0, deps: ["a"], routes: { "a>b": [{ x: 5, y: 5 }] } },
        { id: "c", gx: 0, gy: 0, deps: ["b", "a"] },
      ],
    });
    const out = stageLayout(buildBoard(doc, "p"), [])!;
    const c = out.patches.find((p) => p.id === "c")!;
    // a sits at 60 and c's second slot is lower: the lane runs 40 above the top.
    expect(c.routes).toEqual({ "a>c": [{ x: 60 + 190 + 40, y: 20 }, { x: 680 - 40, y: 20 }] });
    expect(out.patches.find((p) => p.id === "b")!.routes).toEqual({});
  });

  it("refits a frame around its cards' new places", () => {
    const frames = [{ id: "F", projectId: "p", x: -10, y: -10, w: 300, h: 200 }];
    const doc = boardDoc({ tasks: [{ id: "a", gx: 0, gy: 0 }], frames });
    expect(stageLayout(buildBoard(doc, "p"), doc.frames)!.frames![0]).toMatchObject({ x: 34, y: 30, w: 242, h: 134 });
  });
});

describe("detour routing", () => {
  it("leaves clear links straight and puts blocked ones in lanes 30 apart below the lowest card", () => {
    const doc = boardDoc({
      tasks: [
        { id: "a", gx: 0, gy: 0 },
        { id: "mid", gx: 300, gy: 0 },
        { id: "b", gx: 600, gy: 0, deps: ["a"], routes: { "a>b": [{ x: 9, y: 9 }] } },
        { id: "a2", gx: 0, gy: 150 },
        { id: "mid2", gx: 300, gy: 150 },
        { id: "c", gx: 600, gy: 150, deps: ["a2"] },
        { id: "clear", gx: 700, gy: 400, deps: ["mid"] },
        { id: "low", gx: 1200, gy: 900 },
      ],
    });
    const out = detourRouting(buildBoard(doc, "p"))!;
    const r = Object.fromEntries(out.patches.map((p) => [p.id, p.routes]));
    expect(r.clear).toEqual({});
    expect(r.b).toEqual({ "a>b": [{ x: 234, y: 1018 }, { x: 556, y: 1018 }] });
    expect(r.c!["a2>c"]![0]!.y).toBe(1048);
  });
});

describe("separation of sub-projects", () => {
  it("stacks the second project's cards 70 units below the first's", () => {
    const doc = boardDoc({
      projects: [{ id: "p", name: "P" }, { id: "x", name: "X", parentId: "p" }, { id: "y", name: "Y", parentId: "p" }],
      tasks: [
        { id: "a", projectId: "x", gx: 0, gy: 0 },
        { id: "b", projectId: "y", gx: 50, gy: 20 },
      ],
    });
    const out = separateGroups(buildBoard(doc, "p"), [])!;
    expect(out.patches).toEqual([{ id: "a", gx: 0, gy: 0 }, { id: "b", gx: 0, gy: 78 + 70 }]);
    const apart = boardDoc({ ...{ projects: doc.projects }, tasks: [{ id: "a", projectId: "x", gx: 0 }, { id: "b", projectId: "y", gx: 500 }] });
    expect(separateGroups(buildBoard(apart, "p"), [])).toBeNull();
  });
});

describe("knife and insertion", () => {
  const doc = boardDoc({
    tasks: [
      { id: "A", gx: 0, gy: 0 },
      { id: "B", gx: 600, gy: 0, deps: ["A"] },
      { id: "C", gx: 600, gy: 300, deps: ["A"] },
      { id: "card", gx: 205, gy: -5 },
    ],
  });
  const b = buildBoard(doc, "p");
  it("cuts nothing with 5 units and both links with one stroke", () => {
    expect(knifeCut(b, { x: 400, y: 0 }, { x: 400, y: 5 })).toBeNull();
    expect(knifeCut(b, { x: 450, y: -100 }, { x: 450, y: 500 })).toEqual([{ id: "B", deps: [] }, { id: "C", deps: [] }]);
  });
  it("puts a card dropped 20 units from A → B between them", () => {
    // A's port is at (190, 39); B's slot at (600, 40); the card's centre (300, 34) lies 5 away from the line.
    expect(insertIntoLink(b, "card")).toEqual([{ id: "B", deps: ["card"] }, { id: "card", deps: ["A"] }]);
  });
  it("refuses a card that already feeds A", () => {
    const fed = boardDoc({ tasks: [...doc.tasks.map((x) => (x.id === "A" ? { ...x, deps: ["card"] } : x))] });
    expect(insertIntoLink(buildBoard(fed, "p"), "card")).toBeNull();
  });
  it("leaves a card far from every link", () => {
    const far = boardDoc({ tasks: doc.tasks.map((x) => (x.id === "card" ? { ...x, gy: 140 } : x)) });
    expect(insertIntoLink(buildBoard(far, "p"), "card")).toBeNull();
  });
});

describe("a document whose deps hold a cycle", () => {
  const doc = boardDoc({
    tasks: [
      { id: "a", gx: 0, deps: ["c"] },
      { id: "b", gx: 0, deps: ["a"] },
      { id: "c", gx: 0, deps: ["b"] },
      { id: "d", gx: 0, deps: ["d"] },
    ],
  });
  it("arranges and reroutes without hanging", () => {
    const b = buildBoard(doc, "p");
    expect(cardLevels(b).size).toBe(4);
    const laid = stageLayout(b, [])!;
    expect(laid.patches).toHaveLength(4);
    const after = applyLayoutIn(doc, splitPatches(doc, b, laid.patches));
    expect(detourRouting(buildBoard(after, "p"))!.patches).toHaveLength(4);
    expect(nodeHeight(b.map.get("d")!)).toBe(92);
  });
});

describe("fit", () => {
  it("fits a box with 70 px around and eases out over 380 ms", () => {
    const to = fitView({ x: 0, y: 0, w: 1000, h: 100 }, 1140, 800);
    expect(to).toEqual({ k: 1, x: 70, y: 350 });
    expect(fitView({ x: 0, y: 0, w: 0, h: 0 }, 1140, 800).k).toBe(2.5);
    const from = { x: 0, y: 0, k: 1 };
    expect(fitStep(from, { x: 100, y: 0, k: 1 }, 190).x).toBeCloseTo(87.5);
    expect(fitStep(from, { x: 100, y: 0, k: 1 }, 999).x).toBe(100);
  });
});
