import { describe, expect, it } from "vitest";
import { scaleItems, withSubtrees } from "../board/transform";
import type { CanvasItem } from "../model/types";
import { elementsDropTarget, releaseMove, releaseWire } from "./gestures";
import { groupAt, groupOnRelease } from "./groups";
import { newGenNode } from "./node";

const node = (id: string, x: number, y: number, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: "prompt", x, y }), k: 1, w: 200, h: 100, ...extra });
const group = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "group", gnode: true, color: "#4C9AFF", parentId: null, ...extra });

// Group g holds a (0,0) and b (300,0): its frame runs from (-14,-36) to (514,114).
// Group s, inside the same area, holds c at (100,400)..(300,500) only.
const board = (): CanvasItem[] => [
  group("g"),
  node("a", 0, 0, { parentId: "g" }),
  node("b", 300, 0, { parentId: "g" }),
  node("free", 900, 0),
  group("s"),
  node("c", 100, 400, { parentId: "s" }),
];
const parents = (items: CanvasItem[] | null) => items && Object.fromEntries(items.filter((i) => i.type === "gen").map((i) => [i.id, i.parentId ?? null]));
const release = (items: CanvasItem[], ids: string[], at: { x: number; y: number }) => groupOnRelease(items, ids, at, new Set(ids));

describe("node groups on release", () => {
  it.each<[string, string[], { x: number; y: number }, Record<string, string | null> | null]>([
    ["a free node released in a group's frame joins it", ["free"], { x: 250, y: -20 }, { a: "g", b: "g", free: "g", c: "s" }],
    ["a node dragged out of every frame leaves its group", ["a"], { x: 700, y: 300 }, { a: null, b: "g", free: null, c: "s" }],
    ["a node moved within its own group stays", ["a"], { x: 400, y: 50 }, null],
    ["a node released into another group moves over", ["a"], { x: 200, y: 450 }, { a: "s", b: "g", free: null, c: "s" }],
    ["a free node released outside every frame changes nothing", ["free"], { x: 2000, y: 0 }, null],
  ])("%s", (_, ids, at, want) => {
    expect(parents(release(board(), ids, at))).toEqual(want);
  });

  it("measures a group without the nodes being moved, and skips groups with no other child", () => {
    // Only c is in s: dragging c, s has nothing left to be drawn around, so c leaves it.
    const out = release(board(), ["c"], { x: 200, y: 450 });
    expect(parents(out)).toEqual({ a: "g", b: "g", free: null, c: null });
    // The group left empty goes with it.
    expect(out!.some((i) => i.id === "s")).toBe(false);
    // a alone dragged far: g is drawn around b only, so a point over a's old place is outside.
    expect(groupAt(board(), { x: 50, y: 50 }, new Set(["a"]))).toBeNull();
    expect(groupAt(board(), { x: 350, y: 50 }, new Set(["a"]))).toBe("g");
  });

  it("ignores hidden, locked and moving groups; the smallest frame wins where frames overlap", () => {
    const nested = [...board(), group("in", { parentId: "g" }), node("d", 320, 10, { parentId: "in" })];
    expect(groupAt(nested, { x: 330, y: 20 }, new Set())).toBe("in");
    for (const flag of [{ hidden: true }, { locked: true }]) {
      const items = board().map((i) => (i.id === "g" ? { ...i, ...flag } : i));
      expect(groupAt(items, { x: 250, y: -20 }, new Set())).toBeNull();
    }
    expect(groupAt(board(), { x: 250, y: -20 }, new Set(["g", "a", "b"]))).toBeNull();
  });

  it("keeps nodes moved along with their moved group, and leaves plain items alone", () => {
    const items = [...board(), { id: "r", type: "rect", x: 900, y: 300, w: 50, h: 50 } as CanvasItem];
    expect(groupOnRelease(items, ["g", "a", "b"], { x: 2000, y: 0 }, new Set(["g", "a", "b"]))).toBeNull();
    expect(release(items, ["r"], { x: 250, y: -20 })).toBeNull();
  });

  it("joins a group and goes into a wire in the one release", () => {
    const m = { ...newGenNode({ id: "m", kind: "model", x: 600, y: 200 }), k: 1, w: 200, h: 100, inputs: ["p"], parentId: "g" };
    const p = node("p", 0, 200, { parentId: "g" });
    const e = { ...newGenNode({ id: "e", kind: "enhance", x: 900, y: 600 }), k: 1, w: 200, h: 100 };
    // The wire from p (right edge 200, y 230) to m (600, 230): drop e's centre on its middle.
    const moved = { ...e, x: 300, y: 180 };
    const out = releaseMove([group("g"), p, m, moved], ["e"], { x: 400, y: 230 });
    expect(out?.inserted).toBe("e");
    const byId = new Map(out!.items.map((i) => [i.id, i]));
    expect([byId.get("e")!.parentId, byId.get("e")!.inputs, byId.get("m")!.inputs]).toEqual(["g", ["p"], ["e"]]);
  });
});

describe("board pictures released on an elements node", () => {
  const el = { ...newGenNode({ id: "el", kind: "elements", x: 0, y: 0 }), k: 1, w: 230, h: 132 };
  const pic: CanvasItem = { id: "pic", type: "img", x: 500, y: 0, w: 100, h: 80, src: "library://m1" };
  const shape: CanvasItem = { id: "sh", type: "rect", x: 500, y: 200, w: 100, h: 80 };

  it("a wire drawn from a picture onto the node adds the picture instead of wiring it", () => {
    expect(releaseWire([el, pic], { id: "pic", side: "out", slot: 0 }, { x: 100, y: 60 })).toEqual({ element: { node: "el", item: "pic" } });
    // An item without a picture gets the node's refusal.
    expect(releaseWire([el, shape], { id: "sh", side: "out", slot: 0 }, { x: 100, y: 60 })).toEqual({ refused: expect.stringMatching(/^В «Элементы» ничего не подключают/) });
  });

  it("one picture moved onto the node is taken; two items, a shape or another spot are not", () => {
    expect(elementsDropTarget([el, pic], ["pic"], { x: 100, y: 60 })).toBe("el");
    expect(elementsDropTarget([el, pic, shape], ["pic", "sh"], { x: 100, y: 60 })).toBeNull();
    expect(elementsDropTarget([el, shape], ["sh"], { x: 100, y: 60 })).toBeNull();
    expect(elementsDropTarget([el, pic], ["pic"], { x: 400, y: 60 })).toBeNull();
  });
});

describe("scaling a node group", () => {
  // The group's handle scales every card about the corner; a card never gets
  // narrower than its zoom allows, nor wider than 4000.
  const scaled = (w: number, k: number, sx: number, sy: number) => {
    const items = [group("g"), node("a", 100, 100, { parentId: "g", w, k })];
    const out = scaleItems(items, withSubtrees(items, ["g"]), 0, 0, sx, sy).find((i) => i.id === "a")!;
    return { x: out.x, w: out.w, k: out.k };
  };

  it.each<[string, number, number, number, number, { x: number; w: number; k: number }]>([
    ["plain scaling keeps the card's own width", 460, 2, 0.5, 0.5, { x: 50, w: 230, k: 1 }],
    ["down past the smallest zoom the card stays round(230 × 0.15) wide", 230, 1, 0.05, 0.05, { x: 5, w: 35, k: 0.15 }],
    ["up the card stops at 4000", 3000, 2, 2, 2, { x: 200, w: 4000, k: 4 }],
    ["squeezed across only, the zoom holds and so does its width", 460, 2, 0.25, 4, { x: 25, w: 460, k: 2 }],
  ])("%s", (_, w, k, sx, sy, want) => {
    expect(scaled(w, k, sx, sy)).toEqual(want);
  });
});
