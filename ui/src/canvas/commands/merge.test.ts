import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetUiPrefsForTests } from "../../core/settings/ui";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { BoardEditor } from "../board/editor";
import { mergeLayers, mergeSize, mergedItems, mergedPicture } from "./merge";
import { cancelMerges, runMerge, type MergeDeps } from "./mergeRun";
import { boardMenuEntries, boardMenuOff } from "./itemMenu";

const rect = (id: string, x: number, y: number, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x, y, w: 100, h: 50, rot: 0, ...extra });
const solid = { on: true, color: "#000000", opacity: 1 };

describe("which layers a merge takes", () => {
  const items: CanvasItem[] = [
    rect("a", 0, 0),
    { id: "g", type: "group", x: 200, y: 0 },
    rect("g1", 200, 0, { parentId: "g" }),
    rect("g2", 300, 100, { parentId: "g" }),
    rect("h", 900, 900, { hidden: true }),
    { id: "eg", type: "group", x: 0, y: 0 },
    rect("lk", 0, 300, { locked: true }),
    { id: "vid", type: "localvideo", x: 0, y: 0, w: 10, h: 10 },
    { id: "au", type: "audio", x: 0, y: 0, w: 10, h: 10 },
    { id: "gen", type: "gen", x: 0, y: 0, w: 10, h: 10 },
    { id: "bd", type: "board", x: 0, y: 0, w: 10, h: 10 },
    { id: "aj", type: "adjust", x: 0, y: 0, w: 0, h: 0 },
    { id: "gv", type: "group", x: 0, y: 0 },
    rect("gv1", 0, 0, { parentId: "gv" }),
    { id: "gvv", type: "video", parentId: "gv", x: 0, y: 0, w: 10, h: 10, hidden: true },
    rect("z", 5, 5, { w: 0.5, h: 0.5 }),
    rect("z2", 5, 5, { w: 0.2, h: 0.2 }),
  ];
  it.each<[string, string[], string]>([
    ["nothing", [], "Выделите два слоя или больше, или группу, или фрейм."],
    ["one shape", ["a"], "Выделите два слоя или больше, или группу, или фрейм."],
    ["one shape beside a hidden one", ["a", "h"], "Выделите два слоя или больше, или группу, или фрейм."],
    ["an empty group", ["eg"], "Выделите два слоя или больше, или группу, или фрейм."],
    ["a locked layer", ["a", "lk"], "Среди слоёв есть запертый — снимите замок, чтобы объединить."],
    ["a video", ["a", "vid"], "В выделении есть видео — его нельзя превратить в картинку."],
    ["a sound", ["a", "au"], "В выделении есть звук — его нельзя превратить в картинку."],
    ["a generation node", ["a", "gen"], "В выделении есть нода — это часть схемы, а не рисунок."],
    ["a board", ["a", "bd"], "В выделении есть доска другого документа — её нельзя слить."],
    ["an adjustment layer as a root", ["a", "aj"], "Корректирующий слой сам по себе сливать не с чем — выделите его вместе с тем, что под ним, в группе."],
    ["layers smaller than a pixel", ["z", "z2"], "У объекта нулевой размер — экспортировать нечего."],
  ])("refuses %s", (_name, selection, refusal) => {
    expect(mergeLayers(items, selection)).toEqual({ refused: refusal });
  });

  it("takes the top-level selection without hidden layers, and a hidden video inside a group does not refuse", () => {
    const plan = mergeLayers(items, ["g2", "a", "g", "h"]);
    expect("refused" in plan).toBe(false);
    if ("refused" in plan) return;
    expect(plan.roots.map((i) => i.id)).toEqual(["a", "g"]);
    expect(plan.area).toEqual({ x: 0, y: 0, w: 400, h: 150 });
    expect("refused" in mergeLayers(items, ["gv"])).toBe(false);
  });

  it.each<[string, CanvasItem[], { x: number; y: number; w: number; h: number }]>([
    ["a turned layer by its turned box", [rect("a", 0, 0, { w: 100, h: 100, rot: 45 }), rect("b", 0, 0, { w: 1, h: 1 })], { x: 50 - 50 * Math.SQRT2, y: 50 - 50 * Math.SQRT2, w: 100 * Math.SQRT2, h: 100 * Math.SQRT2 }],
    ["half the stroke", [rect("a", 0, 0, { stroke: { ...solid, width: 10 } }), rect("b", 100, 0)], { x: -5, y: -5, w: 205, h: 60 }],
    ["a shadow's room", [rect("a", 0, 0, { effects: [{ id: "e", type: "shadow", blur: 8, x: 2, y: 4 }] }), rect("b", 100, 0)], { x: -18, y: -18, w: 218, h: 86 }],
    ["a group by its visible children", [{ id: "g", type: "group", x: 0, y: 0 }, rect("c", 0, 0, { parentId: "g" }), rect("d", 500, 500, { parentId: "g", hidden: true }), rect("b", 100, 0)], { x: 0, y: 0, w: 200, h: 50 }],
  ])("the area holds %s", (_name, list, want) => {
    const plan = mergeLayers(list, list.filter((i) => !i.parentId).map((i) => i.id));
    if ("refused" in plan) throw new Error(plan.refused);
    for (const k of ["x", "y", "w", "h"] as const) expect(plan.area[k]).toBeCloseTo(want[k], 6);
  });
});

describe("the merged picture's size", () => {
  it.each<[string, { w: number; h: number }, { natural: { w: number; h: number }; drawn: { w: number; h: number } }[], { w: number; h: number; limited: boolean }]>([
    ["without pictures at the area's size", { w: 300.4, h: 100 }, [], { w: 300, h: 100, limited: false }],
    ["at the sharpest picture's detail", { w: 400, h: 200 }, [{ natural: { w: 200, h: 100 }, drawn: { w: 100, h: 100 } }, { natural: { w: 50, h: 300 }, drawn: { w: 100, h: 100 } }], { w: 1200, h: 600, limited: false }],
    ["never below the area for a small picture", { w: 400, h: 200 }, [{ natural: { w: 10, h: 10 }, drawn: { w: 100, h: 100 } }], { w: 400, h: 200, limited: false }],
    ["held to the limit on the longer side", { w: 5000, h: 2500 }, [{ natural: { w: 400, h: 400 }, drawn: { w: 100, h: 100 } }], { w: 8192, h: 4096, limited: true }],
    ["held to the limit without pictures", { w: 10000, h: 100 }, [], { w: 8192, h: 82, limited: true }],
  ])("%s", (_name, area, pictures, want) => {
    const out = mergeSize({ x: 0, y: 0, ...area }, pictures);
    expect({ w: out.w, h: out.h, limited: out.limited }).toEqual(want);
  });
});

describe("the list after a merge", () => {
  const list: CanvasItem[] = [
    rect("a", 0, 0),
    rect("m", 0, 0, { maskIds: ["b", "x"] }),
    rect("b", 100, 0),
    { id: "g", type: "group", x: 0, y: 0 },
    rect("g1", 0, 0, { parentId: "g" }),
    rect("c", 0, 0),
  ];
  const pic = (roots: string[]) => mergedPicture(list, list.filter((i) => roots.includes(i.id)), { x: 1, y: 2, w: 3, h: 4 }, "p", "local-media://p.png");
  const order = (out: CanvasItem[]) => out.map((i) => i.id).join(" ");

  it("stands where the top-most layer stood, drops the layers with their subtrees and their ids from masks", () => {
    const out = mergedItems(list, list.filter((i) => ["a", "b", "g"].includes(i.id)), pic(["a", "b", "g"]), false);
    expect(order(out)).toBe("m p c");
    expect(out.find((i) => i.id === "m")!.maskIds).toEqual(["x"]);
    expect(out.find((i) => i.id === "p")).toMatchObject({ type: "img", name: "Объединённый слой", x: 1, y: 2, w: 3, h: 4, flip: 1, rot: 0, src: "local-media://p.png" });
  });

  it("into a new layer keeps the layers and puts the picture right above them", () => {
    expect(order(mergedItems(list, list.filter((i) => ["a", "b"].includes(i.id)), pic(["a", "b"]), true))).toBe("a m b p g g1 c");
    expect(order(mergedItems(list, list.filter((i) => i.id === "g"), pic(["g"]), true))).toBe("a m b g g1 p c");
  });

  it("takes the layers' common parent, none when they differ", () => {
    const nested: CanvasItem[] = [{ id: "f", type: "frame", x: 0, y: 0, w: 500, h: 500 }, rect("a", 0, 0, { parentId: "f" }), rect("b", 0, 0, { parentId: "f" }), rect("c", 0, 0)];
    const at = (ids: string[]) => mergedPicture(nested, nested.filter((i) => ids.includes(i.id)), { x: 0, y: 0, w: 1, h: 1 }, "p", "s").parentId ?? null;
    expect(at(["a", "b"])).toBe("f");
    expect(at(["a", "c"])).toBeNull();
  });
});

describe("merging on the board", () => {
  beforeEach(() => {
    resetUiPrefsForTests();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  const setup = (items: CanvasItem[]) => {
    const warned: string[] = [];
    const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, warn: (t) => warned.push(t), store: null, log: () => undefined });
    let n = 0;
    const ed = new BoardEditor({ board, viewKey: `merge:${Math.random()}`, warn: (t) => warned.push(t), log: () => undefined, newId: () => `n${++n}`, slots: { cancel: cancelMerges } });
    ed.setArea(1000, 800);
    const drawn: { ids: string[]; w: number; h: number }[] = [];
    const stored: string[] = [];
    const deps: MergeDeps = {
      naturalSize: async (src) => (src === "big" ? { w: 400, h: 200 } : null),
      draw: async (roots, _items, _area, w, h) => (drawn.push({ ids: roots.map((r) => r.id), w, h }), "UE5H"),
      store: async (b64) => (stored.push(b64), "local-media://merged.png"),
    };
    return { ed, warned, drawn, stored, deps, ids: () => ed.doc().items.map((i) => i.id) };
  };
  /** A drawing that waits until `release` is called; `started` settles once it was asked for. */
  const heldDraw = () => {
    let release: (v: string) => void = () => undefined;
    let begun: () => void = () => undefined;
    const started = new Promise<void>((r) => (begun = r));
    const draw = () => (begun(), new Promise<string>((res) => (release = res)));
    return { draw, started, release: (v: string) => release(v) };
  };
  const shapes = [rect("back", 0, 0), rect("a", 10, 10), { id: "pic", type: "img", x: 120, y: 10, w: 100, h: 50, src: "big" } as CanvasItem, rect("front", 0, 0)];

  it("swaps the layers for one picture at the right resolution, selects it, and one undo brings them back exactly", async () => {
    const r = setup(shapes);
    const before = structuredClone(r.ed.doc().items);
    r.ed.select(["a", "pic"]);
    await runMerge(r.ed, false, r.deps);
    expect(r.drawn).toEqual([{ ids: ["a", "pic"], w: 840, h: 200 }]);
    expect(r.stored).toEqual(["UE5H"]);
    expect(r.ids()).toEqual(["back", "n1", "front"]);
    expect(r.ed.doc().items[1]).toMatchObject({ type: "img", src: "local-media://merged.png", x: 10, y: 10, w: 210, h: 50 });
    expect(r.ed.ui.getState().selection).toEqual(["n1"]);
    expect(r.warned).toEqual(["Объединяю слои…", "Слои объединены: 840×200 px."]);
    r.ed.undo();
    expect(r.ed.doc().items).toEqual(before);
  });

  it("leaves the board as it was when a layer changed while drawing, or the store fails", async () => {
    const r = setup(shapes);
    r.ed.select(["a", "front"]);
    const drawing = runMerge(r.ed, false, {
      ...r.deps,
      draw: async () => {
        const doc = r.ed.doc();
        r.ed.board.commit({ ...doc, items: doc.items.map((i) => (i.id === "a" ? { ...i, x: 50 } : i)) });
        return "UE5H";
      },
    });
    await drawing;
    expect(r.ids()).toEqual(["back", "a", "pic", "front"]);
    expect(r.warned.at(-1)).toBe("Не удалось объединить слои: слои изменились, пока шло объединение");

    r.ed.select(["a", "front"]);
    await runMerge(r.ed, false, { ...r.deps, store: async () => Promise.reject(new Error("диск полон")) });
    expect(r.ids()).toEqual(["back", "a", "pic", "front"]);
    expect(r.warned.at(-1)).toBe("Не удалось объединить слои: диск полон");
  });

  it("refuses a second merge of the same layers while the first is drawing", async () => {
    const r = setup(shapes);
    r.ed.select(["a", "front"]);
    const held = heldDraw();
    const first = runMerge(r.ed, false, { ...r.deps, draw: held.draw });
    await runMerge(r.ed, true, r.deps);
    expect(r.warned).toContain("Эти слои сейчас объединяются — подождите или отмените.");
    await held.started;
    held.release("UE5H");
    await first;
    expect(r.ids()).toEqual(["back", "pic", "n1"]);
  });

  it("Escape cancels a merge that is drawing: nothing is stored and the board stays as it was", async () => {
    const r = setup(shapes);
    r.ed.select(["a", "front"]);
    const held = heldDraw();
    const running = runMerge(r.ed, false, { ...r.deps, draw: held.draw });
    expect(r.ed.escape()).toBe(true);
    expect(r.ed.ui.getState().selection).toEqual(["a", "front"]);
    await held.started;
    held.release("UE5H");
    await running;
    expect(r.stored).toEqual([]);
    expect(r.ids()).toEqual(["back", "a", "pic", "front"]);
    expect(r.warned).toEqual(["Объединяю слои…", "Отменяю…", "Объединение отменено — слои не тронуты."]);
    expect(r.ed.escape()).toBe(true);
    expect(r.ed.ui.getState().selection).toEqual([]);
  });

  it("the item menu greys the merge with the refusal as its tip", () => {
    const items = [rect("a", 0, 0), rect("b", 0, 0), { id: "v", type: "localvideo", x: 0, y: 0, w: 10, h: 10 } as CanvasItem];
    const handoffs = {};
    const entries = boardMenuEntries(items, ["a", "b"], handoffs, false);
    expect(entries).toEqual(expect.arrayContaining(["group", "merge", "mergeNew"]));
    expect(boardMenuOff(items, ["a", "b"], entries)).toEqual({});
    expect(boardMenuOff(items, ["a", "v"], entries)).toEqual({ merge: "В выделении есть видео — его нельзя превратить в картинку.", mergeNew: "В выделении есть видео — его нельзя превратить в картинку." });
    expect(boardMenuEntries(items, ["a"], handoffs, false)).not.toContain("mergeNew");
    expect(boardMenuEntries(items, ["a"], handoffs, true)).not.toContain("merge");
  });
});
