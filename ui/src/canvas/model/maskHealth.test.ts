import { describe, expect, it } from "vitest";
import { cleanMasks, maskHealth } from "./maskHealth";
import type { CanvasItem } from "./types";

const square = [
  { x: 0, y: 0, h1: null, h2: null },
  { x: 10, y: 0, h1: null, h2: null },
  { x: 10, y: 10, h1: null, h2: null },
];
const vm = (id: string, extra: Record<string, unknown> = {}) => ({ id, kind: "rect", nodes: square, mode: "add", feather: 0, expand: 0, round: 0, on: true, ...extra });
const pic = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "img", x: 0, y: 0, w: 10, h: 10, ...extra });

describe("mask health", () => {
  it.each<[string, CanvasItem[], { orphans: string[]; duplicates: { itemId: string; indexes: number[] }[]; shared: string[] }]>([
    ["a healthy board", [pic("p", { maskIds: ["m"], masks: [vm("a"), vm("b", { mode: "sub" })] as never }), pic("m", { mask: true })], { orphans: [], duplicates: [], shared: [] }],
    ["a mask item nobody lists", [pic("p"), pic("m", { mask: true })], { orphans: ["m"], duplicates: [], shared: [] }],
    ["two masks alike but for their id and name", [pic("p", { masks: [vm("a"), vm("b", { name: "копия" }), vm("c", { feather: 2 })] as never })], { orphans: [], duplicates: [{ itemId: "p", indexes: [1] }], shared: [] }],
    ["masks alike but one switched off", [pic("p", { masks: [vm("a"), vm("b", { on: false })] as never })], { orphans: [], duplicates: [], shared: [] }],
    ["one id on two items", [pic("p", { masks: [vm("a")] as never }), pic("q", { masks: [vm("a", { mode: "int" })] as never })], { orphans: [], duplicates: [], shared: ["a"] }],
  ])("%s", (_, items, health) => {
    expect(maskHealth(items)).toEqual(health);
  });

  it("cleans orphans with what they hold and repeated masks; an item left without masks loses the key", () => {
    const items: CanvasItem[] = [
      pic("p", { masks: [vm("a"), vm("b")] as never, maskIds: ["m"] }),
      pic("m", { mask: true }),
      { id: "og", type: "group", mask: true },
      pic("inside", { parentId: "og" }),
      pic("q", { masks: [] }),
    ];
    const out = cleanMasks(items);
    expect([out.orphans, out.duplicates]).toEqual([1, 1]);
    expect(out.items.map((i) => i.id)).toEqual(["p", "m", "q"]);
    expect(out.items[0]!.masks!.map((m) => m.id)).toEqual(["a"]);
    expect(out.items[2]).toEqual(pic("q"));
  });
});
