import { describe, expect, it } from "vitest";
import type { CanvasItem, ItemMask, PathNode } from "../model/types";
import { expandFeather, expandPlan, featherHole, hasExpand, readMargins } from "./expand";
import { editPrompt } from "./prompt";
import { editResult, fitInside, placeResult } from "./result";
import { addRef, editTarget, readEditRefs, refName, refStates, type EditRef } from "./target";

const pic = (id: string, more: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "img", name: id, x: 0, y: 0, w: 100, h: 100, src: `local-media://${id}.png`, ...more });
const ref = (itemId: string, name = itemId): EditRef => ({ id: `r-${itemId}`, itemId, name });

describe("the AI edit target", () => {
  const board: CanvasItem[] = [
    pic("a"),
    pic("blank", { src: "" }),
    { id: "g", type: "group", name: "g" },
    pic("inG", { parentId: "g" }),
    { id: "empty", type: "group", name: "empty" },
    { id: "f", type: "frame", name: "f", w: 10, h: 10 },
    { id: "r", type: "rect", name: "r" },
  ];
  it.each([
    [["a"], "a"],
    [["blank"], null],
    [["g"], "g"],
    [["empty"], null],
    [["f"], null],
    [["r"], null],
    [["a", "g"], null],
    [[], null],
    [["gone"], null],
  ])("%j gives %s", (sel, want) => {
    expect(editTarget(board, sel)?.id ?? null).toBe(want);
  });
});

describe("usable references", () => {
  const board: CanvasItem[] = [
    { id: "t", type: "group", name: "t" },
    pic("inT", { parentId: "t" }),
    pic("ok1"),
    pic("ok2"),
    pic("hid", { hidden: true }),
    { id: "hg", type: "frame", name: "hg", hidden: true },
    pic("inHidden", { parentId: "hg" }),
    { id: "rect", type: "rect" },
  ];
  const target = board[0]!;
  it("marks unusable entries gone and the rest beyond the limit over", () => {
    const list = ["inT", "ok1", "hid", "t", "inHidden", "missing", "rect", "ok2"].map((id) => ref(id));
    expect(refStates(list, target, board, 1)).toEqual(["gone", "going", "gone", "gone", "gone", "gone", "gone", "over"]);
  });
  it("lets nine go under a family limit of ten", () => {
    const many = Array.from({ length: 11 }, (_, i) => pic(`p${i}`));
    const states = refStates(many.map((p) => ref(p.id)), target, [target, ...many], 10 - 1);
    expect(states.filter((s) => s === "going")).toHaveLength(9);
    expect(states.slice(9)).toEqual(["over", "over"]);
  });
  it("drops stored entries without text ids", () => {
    expect(readEditRefs([{ id: "x", itemId: "a", name: "A" }, { id: 3, itemId: "a" }, { id: "y" }, null, { id: "z", itemId: "b" }])).toEqual([
      { id: "x", itemId: "a", name: "A" },
      { id: "z", itemId: "b", name: "" },
    ]);
    expect(readEditRefs("nope")).toEqual([]);
  });
});

describe("the edit prompt", () => {
  it("rewrites tags to places and names the references", () => {
    expect(editPrompt("put @Cat on @Image1", ["Cat", "Hat"], false)).toBe(
      'put reference image 2 on reference image 1\n\nreference image 1 is the image to edit; reference image 2 is "Cat"; reference image 3 is "Hat". Use the additional reference images only as visual guidance for what the prompt asks.',
    );
  });
  it("adds only the mask instruction without references", () => {
    const p = editPrompt("make it red", [], true);
    expect(p.startsWith("make it red")).toBe(true);
    expect(p).not.toContain("reference image 1 is");
    expect(p.length).toBeGreaterThan("make it red".length + 20);
  });
});

const square = (x: number, y: number, w: number, h: number): PathNode[] => [
  { x, y, h1: null, h2: null },
  { x: x + w, y, h1: null, h2: null },
  { x: x + w, y: y + h, h1: null, h2: null },
  { x, y: y + h, h1: null, h2: null },
];

describe("the edit result", () => {
  it.each([
    ["wide answer in a square", { x: 0, y: 0, w: 100, h: 100 }, { w: 200, h: 100 }, { x: 0, y: 25, w: 100, h: 50 }],
    ["tall answer in a wide box", { x: 10, y: 10, w: 300, h: 100 }, { w: 1024, h: 1536 }, { x: 127, y: 10, w: 67, h: 100 }],
    ["same ratio", { x: 5, y: 5, w: 50, h: 50 }, { w: 1024, h: 1024 }, { x: 5, y: 5, w: 50, h: 50 }],
  ])("fits a %s", (_, box, size, want) => {
    expect(fitInside(box, size.w, size.h)).toEqual(want);
  });

  it("carries the fill masks, moved by the offset, and copies the references with new ids", () => {
    const mask = { id: "m", kind: "pen", nodes: square(10, 10, 100, 40), mode: "genfill", feather: 0, expand: 0, round: 0, on: true } as unknown as ItemMask;
    const target = pic("t", { name: "Кот", w: 200, h: 100, masks: [mask], neuroRefs: [ref("a", "A")] });
    let n = 0;
    const out = editResult({
      target,
      bounds: { x: 0, y: 0, w: 200, h: 100 },
      size: { w: 100, h: 100 },
      src: "local-media://out.png",
      fill: true,
      neuro: { prompt: "x", quality: "medium" },
      refs: readEditRefs(target.neuroRefs),
      suffix: "заливка",
      newId: () => `n${++n}`,
    });
    expect(out).toMatchObject({ type: "img", name: "Кот — заливка", x: 50, y: 0, w: 100, h: 100, flip: 1, rot: 0, neuro: { prompt: "x" } });
    const masks = out.masks as ItemMask[];
    expect(masks).toHaveLength(1);
    expect(masks[0]).toMatchObject({ mode: "add", name: "Область заливки", expand: 3, feather: 3 });
    expect(masks[0]!.nodes[0]).toMatchObject({ x: -40, y: 10 });
    expect((out.neuroRefs as EditRef[])[0]).toEqual({ id: expect.not.stringMatching(/^r-a$/), itemId: "a", name: "A" });
  });
});

describe("placing the result", () => {
  const result = pic("res");
  it("goes into a group or frame target as its last child", () => {
    const items = [{ id: "f", type: "frame" }, pic("c", { parentId: "f" }), pic("other")];
    expect(placeResult(items, items[0]!, result, "Нейроправка").map((i) => [i.id, i.parentId ?? null])).toEqual([
      ["f", null],
      ["c", "f"],
      ["res", "f"],
      ["other", null],
    ]);
  });
  it("lands beside a picture inside its group, for each edit", () => {
    const items = [{ id: "g", type: "group" }, pic("p1", { parentId: "g" }), pic("p2", { parentId: "g" })];
    const once = placeResult(items, items[1]!, result, "Нейроправка");
    const twice = placeResult(once, once.find((i) => i.id === "p2")!, pic("res2"), "Нейроправка");
    expect(twice.map((i) => [i.id, i.parentId ?? null])).toEqual([
      ["g", null],
      ["p1", "g"],
      ["res", "g"],
      ["p2", "g"],
      ["res2", "g"],
    ]);
  });
  it("wraps a loose picture and the result into a new group with a free name", () => {
    const items = [{ id: "old", type: "group", name: "Нейроправка" }, pic("p", { x: 7, y: 9 }), pic("top")];
    const out = placeResult(items, items[1]!, result, "Нейроправка", () => "ng");
    expect(out.map((i) => [i.id, i.parentId ?? null])).toEqual([
      ["old", null],
      ["ng", null],
      ["p", "ng"],
      ["res", "ng"],
      ["top", null],
    ]);
    expect(out[1]).toMatchObject({ type: "group", name: "Нейроправка 2", x: 7, y: 9 });
  });
});

describe("generative expand", () => {
  it.each([
    ["small: clamped up to 20", 100, 100, {}, 20],
    ["large: clamped down to 40", 2000, 1000, {}, 40],
    ["in between", 300, 400, {}, 24],
    ["a thin margin narrows it", 1000, 1000, { left: 10 }, 6],
    ["never below 4", 1000, 1000, { top: 2, right: 50 }, 4],
    ["a wide margin keeps the default", 1000, 1000, { bottom: 500 }, 40],
  ])("feather %s", (_, w, h, m, want) => {
    expect(expandFeather(w, h, readMargins(m))).toBe(want);
  });

  it("plans the new size, the kept region and the hole the generated part shows around", () => {
    const plan = expandPlan({ x: 0, y: 0, w: 400.4, h: 299.6 }, readMargins({ left: 100, top: 0, right: 50, bottom: 20 }));
    expect(plan).toEqual({ w: 400, h: 300, keep: { x: 100, y: 0, w: 250, h: 280 }, feather: 12 });
    expect(featherHole(plan)).toEqual({ x: 106, y: 6, w: 238, h: 268 });
    expect(expandPlan({ x: 0, y: 0, w: 3, h: 3 }, readMargins({ left: 9, right: 9, top: 5, bottom: 5 })).keep).toMatchObject({ w: 1, h: 1 });
    expect(expandPlan({ x: 0, y: 0, w: 3, h: 3 }, readMargins({})).w).toBe(8);
  });

  it.each([
    [{}, false],
    [{ left: 0, top: 0, right: 0, bottom: 0 }, false],
    [{ top: -5 }, false],
    [{ right: 1 }, true],
    [{ left: "10" }, false],
  ])("%j is to be expanded: %s", (m, want) => {
    expect(hasExpand(readMargins(m))).toBe(want);
  });
});

describe("reference names", () => {
  it.each([
    ["Кот на диване", [], "Кот_на_диване"],
    ["1.png", [], "Ref1png"],
    ["", [], "Ref"],
    ["Image2", [], "Ref"],
    ["Очень-длинное имя картинки номер семь", [], "Оченьдлинное_имя_картинк"],
    ["Cat", ["cat"], "Cat_2"],
    ["Cat", ["Cat", "Cat_2"], "Cat_3"],
    ["Abcdefghijklmnopqrstuvwx", ["Abcdefghijklmnopqrstuvwx"], "Abcdefghijklmnopqrstuv_2"],
  ])("%s among %j is %s", (name, taken, want) => {
    expect(refName(name, taken)).toBe(want);
  });

  it("adds a picture once and only below the limit", () => {
    const one = addRef([], pic("a", { name: "Hat" }), 2, () => "r1");
    expect(one).toEqual([{ id: "r1", itemId: "a", name: "Hat" }]);
    expect(addRef(one, pic("a"), 2, () => "r2")).toEqual(one);
    const two = addRef(one, pic("b", { name: "Hat" }), 2, () => "r2");
    expect(two.map((r) => r.name)).toEqual(["Hat", "Hat_2"]);
    expect(addRef(two, pic("c"), 2, () => "r3")).toHaveLength(2);
  });
});
