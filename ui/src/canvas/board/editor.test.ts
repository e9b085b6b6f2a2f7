import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetUiPrefsForTests, patchUiPrefs } from "../../core/settings/ui";
import { createBoardState } from "../model/docState";
import type { CanvasDoc, CanvasItem } from "../model/types";
import { BoardEditor, type BoardSlots } from "./editor";
import type { Marks } from "./gestures";

const rect = (id: string, x: number, y: number, w = 100, h = 80, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x, y, w, h, rot: 0, ...extra });

interface Rig {
  ed: BoardEditor;
  warned: string[];
  saved: string[];
  items(): CanvasItem[];
  item(id: string): CanvasItem;
  at(x: number, y: number, mods?: Partial<{ shift: boolean; mod: boolean; alt: boolean }>): ReturnType<BoardEditor["pointerAt"]>;
  drag(from: [number, number], to: [number, number], marks?: Marks, mods?: Partial<{ shift: boolean; mod: boolean; alt: boolean }>, steps?: number): void;
}

let counter = 0;

function rig(doc: Partial<CanvasDoc> & { items: CanvasItem[] }, opts: { readOnly?: boolean; k?: number; slots?: BoardSlots } = {}): Rig {
  const warned: string[] = [];
  const saved: string[] = [];
  const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, ...doc }), save: (t) => saved.push(t), warn: (t) => warned.push(t), store: null, log: () => undefined });
  const ed = new BoardEditor({ board, viewKey: `test:${counter++}`, readOnly: opts.readOnly, warn: (t) => warned.push(t), log: () => undefined, newId: () => `n${counter++}`, ...(opts.slots ? { slots: opts.slots } : {}) });
  ed.setArea(1000, 800);
  if (opts.k) ed.setView({ x: 0, y: 0, k: opts.k });
  const k = () => ed.view().k;
  const at: Rig["at"] = (x, y, mods = {}) => ed.pointerAt(x * k(), y * k(), { shiftKey: !!mods.shift, ctrlKey: !!mods.mod, metaKey: false, altKey: !!mods.alt });
  return {
    ed,
    warned,
    saved,
    items: () => ed.doc().items,
    item: (id) => ed.doc().items.find((i) => i.id === id)!,
    at,
    drag(from, to, marks = {}, mods = {}, steps = 6) {
      ed.press(at(from[0], from[1], mods), 0, marks);
      for (let i = 1; i <= steps; i++) ed.move(at(from[0] + ((to[0] - from[0]) * i) / steps, from[1] + ((to[1] - from[1]) * i) / steps, mods), null);
      ed.release(at(to[0], to[1], mods));
    },
  };
}

beforeEach(() => {
  resetUiPrefsForTests();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("moving the selection", () => {
  it("moves by the pointer's distance divided by k and commits one undo step", () => {
    const r = rig({ items: [rect("a", 0, 0), rect("b", 2000, 2000)] }, { k: 2 });
    r.drag([50, 40], [80, 60], { item: "a" });
    expect(r.ed.ui.getState().selection).toEqual(["a"]);
    expect([r.item("a").x, r.item("a").y]).toEqual([30, 20]);
    expect(r.ed.board.canUndo()).toBe(true);
    r.ed.undo();
    expect([r.item("a").x, r.item("a").y]).toEqual([0, 0]);
    expect(r.ed.board.canUndo()).toBe(false);
  });

  it("snaps to a neighbour's edge and shows the matched line while the gesture lasts", () => {
    const r = rig({ items: [rect("a", 0, 0), rect("b", 0, 300)] });
    r.ed.press(r.at(50, 340), 0, { item: "b" });
    r.ed.move(r.at(54, 345), null);
    expect(r.item("b").x).toBe(0);
    expect(r.ed.ui.getState().snapMarks.some((m) => m.kind === "line" && m.axis === "x" && m.v === 0)).toBe(true);
    r.ed.release(r.at(54, 345));
    expect(r.ed.ui.getState().snapMarks).toEqual([]);
  });

  it("Shift keeps the larger axis; a broken-off move puts the board back and commits nothing", () => {
    const r = rig({ items: [rect("a", 0, 0)] });
    r.drag([50, 40], [150, 70], { item: "a" }, { shift: true });
    expect([r.item("a").x, r.item("a").y]).toEqual([100, 0]);
    r.ed.press(r.at(150, 40), 0, { item: "a" });
    r.ed.move(r.at(300, 300), null);
    expect(r.item("a").x).toBeGreaterThan(200);
    r.ed.cancelGesture();
    expect([r.item("a").x, r.item("a").y]).toEqual([100, 0]);
    r.ed.undo();
    expect(r.item("a").x).toBe(0);
    expect(r.ed.board.canUndo()).toBe(false);
  });

  it("Alt leaves the items in place and moves copies; one undo removes the copies", () => {
    const r = rig({ items: [rect("a", 0, 0)] });
    r.drag([50, 40], [250, 40], { item: "a" }, { alt: true });
    expect(r.items().length).toBe(2);
    expect(r.item("a").x).toBe(0);
    const copy = r.items().find((i) => i.id !== "a")!;
    expect(copy.x).toBe(200);
    expect(r.ed.ui.getState().selection).toEqual([copy.id]);
    r.ed.undo();
    expect(r.items().map((i) => i.id)).toEqual(["a"]);
  });
});

describe("selection", () => {
  it("Shift toggles, a marquee of 5 units clears and selects nothing, a larger one takes what it meets", () => {
    const r = rig({ items: [rect("a", 0, 0), rect("b", 300, 0), rect("c", 600, 0, 100, 80, { locked: true })] });
    r.ed.press(r.at(10, 10), 0, { item: "a" });
    r.ed.release(r.at(10, 10));
    r.ed.press(r.at(310, 10), 0, { item: "b" }, );
    r.ed.release(r.at(310, 10));
    expect(r.ed.ui.getState().selection).toEqual(["b"]);
    r.ed.press(r.at(10, 10, { shift: true }), 0, { item: "a" });
    r.ed.release(r.at(10, 10, { shift: true }));
    expect(r.ed.ui.getState().selection).toEqual(["b", "a"]);
    r.drag([-50, 500], [-45, 495]);
    expect(r.ed.ui.getState().selection).toEqual([]);
    r.drag([-50, -50], [650, 50]);
    expect(r.ed.ui.getState().selection).toEqual(["a", "b"]);
  });

  it("a click on a group's member selects the group; a second click enters it", () => {
    const r = rig({ items: [{ id: "g", type: "group", x: 0, y: 0 }, rect("a", 0, 0, 100, 80, { parentId: "g" }), rect("b", 200, 0, 100, 80, { parentId: "g" })] });
    r.ed.press(r.at(10, 10), 0, { item: "a" });
    r.ed.release(r.at(10, 10));
    expect(r.ed.ui.getState().selection).toEqual(["g"]);
    r.ed.press(r.at(210, 10), 0, { item: "b" });
    r.ed.release(r.at(210, 10));
    expect(r.ed.ui.getState().selection).toEqual(["b"]);
    expect(r.ed.ui.getState().entered).toBe("g");
  });
});

describe("resizing, turning and the radius", () => {
  const frame: CanvasItem = { id: "f", type: "frame", x: 0, y: 0, w: 200, h: 100, rot: 0, name: "Фрейм 1" };

  it("a frame from its corner: Shift keeps the ratio, Ctrl grows both sides, Ctrl or Shift carries its children", () => {
    const items = [frame, rect("c", 20, 20, 40, 40, { parentId: "f" })];
    const r = rig({ items });
    r.ed.select(["f"]);
    r.drag([200, 100], [300, 120], { item: "f", handle: "se" }, { shift: true });
    expect([r.item("f").x, r.item("f").y, r.item("f").w, r.item("f").h]).toEqual([0, 0, 300, 150]);
    expect([r.item("c").x, r.item("c").w]).toEqual([30, 60]);
    r.ed.undo();
    r.drag([200, 100], [250, 130], { item: "f", handle: "se" }, { mod: true });
    expect([r.item("f").x, r.item("f").y, r.item("f").w, r.item("f").h]).toEqual([-50, -30, 300, 160]);
    r.ed.undo();
    r.drag([200, 100], [150, 60], { item: "f", handle: "se" });
    expect([r.item("f").w, r.item("f").h]).toEqual([150, 60]);
    expect(r.item("c").w).toBe(40);
  });

  it("a press in the edge band of the selected shape resizes it from that edge", () => {
    const r = rig({ items: [rect("a", 0, 0, 200, 100)] }, { k: 2 });
    r.ed.select(["a"]);
    // 5 screen pixels outside the right edge.
    r.drag([202.5, 50], [252.5, 50]);
    expect([r.item("a").x, r.item("a").w, r.item("a").h]).toEqual([0, 250, 100]);
  });

  it("the rotation handle turns about the centre, Shift in 15° steps", () => {
    const r = rig({ items: [rect("a", 0, 0, 100, 100)] });
    r.ed.select(["a"]);
    r.drag([50, -30], [150, 30], { item: "a", rotate: true }, { shift: true });
    expect(Math.abs(r.item("a").rot!) % 15).toBe(0);
    const rot = r.item("a").rot!;
    r.ed.undo();
    r.drag([50, -30], [150, 30], { item: "a", rotate: true });
    expect(r.item("a").rot).not.toBe(0);
    expect(Number.isInteger(r.item("a").rot)).toBe(true);
    expect(Math.abs(r.item("a").rot! - rot)).toBeLessThan(15);
  });

  it("the corner radius follows the inward diagonal and stops at half the shorter side", () => {
    const r = rig({ items: [rect("a", 0, 0, 200, 100, { radius: 0 })] });
    r.ed.select(["a"]);
    r.drag([22, 22], [42, 42], { item: "a", radius: "nw" });
    expect(r.item("a").radius).toBe(20);
    r.drag([22, 22], [400, 400], { item: "a", radius: "nw" });
    expect(r.item("a").radius).toBe(50);
  });

  it("several items scale together from a handle of their box", () => {
    const r = rig({ items: [rect("a", 0, 0, 100, 100), rect("b", 200, 0, 100, 100)] });
    r.ed.select(["a", "b"]);
    r.drag([300, 100], [600, 200], { selhandle: "se" });
    expect([r.item("b").x, r.item("b").w, r.item("b").h]).toEqual([400, 200, 200]);
  });

  it.each([
    ["a group", {}],
    ["a node group", { gnode: true, color: "#4C9AFF" }],
  ])("%s scales with what it holds from its corner, as one step", (_name, extra) => {
    const r = rig({ items: [{ id: "g", type: "group", parentId: null, ...extra }, rect("a", 0, 0, 100, 100, { parentId: "g" }), rect("b", 200, 0, 100, 100, { parentId: "g" }), rect("c", 400, 0, 50, 50)] });
    r.ed.select(["g"]);
    r.drag([300, 100], [600, 200], { item: "g", selhandle: "se" });
    expect([r.item("a").w, r.item("b").x, r.item("b").w, r.item("b").h, r.item("c").x, r.item("c").w]).toEqual([200, 400, 200, 200, 400, 50]);
    expect(r.ed.ui.getState().selection).toEqual(["g"]);
    r.ed.board.undo();
    expect([r.item("b").x, r.item("b").w]).toEqual([200, 100]);
  });
});

describe("drawing", () => {
  it.each([
    ["a plain drag", {}, [100, 100, 80, 40]],
    ["Shift makes it square", { shift: true }, [100, 100, 80, 80]],
    ["Ctrl draws from the centre", { mod: true }, [20, 60, 160, 80]],
  ])("the rectangle tool: %s", (_, mods, box) => {
    const r = rig({ items: [] });
    r.ed.setTool("rect");
    r.drag([100, 100], [180, 140], {}, mods);
    const made = r.items()[0]!;
    expect(made.type).toBe("rect");
    expect([made.x, made.y, made.w, made.h]).toEqual(box);
    expect(r.ed.ui.getState().tool).toBe("select");
    expect(r.ed.ui.getState().selection).toEqual([made.id]);
  });

  it("a click with a shape tool places nothing, or the preset centred on it when the preset is on", () => {
    const r = rig({ items: [] });
    r.ed.setTool("ellipse");
    r.drag([300, 300], [300, 300]);
    expect(r.items()).toEqual([]);
    expect(r.ed.board.canUndo()).toBe(false);
    patchUiPrefs({ shapeSizes: { ellipse: { w: 400, h: 300, on: true, lock: false } } });
    r.ed.setTool("ellipse");
    r.drag([300, 300], [300, 300]);
    expect([r.items()[0]!.x, r.items()[0]!.y, r.items()[0]!.w, r.items()[0]!.h]).toEqual([100, 150, 400, 300]);
  });

  it("a frame needs a drag of 24 × 24; it takes in the items of its parent lying wholly inside", () => {
    const r = rig({ items: [rect("a", 20, 20, 40, 40), rect("b", 500, 500, 40, 40)] });
    r.ed.setTool("frame");
    r.drag([0, 0], [20, 30]);
    expect(r.items().length).toBe(2);
    r.ed.setTool("frame");
    r.drag([0, 0], [100, 100]);
    const frame = r.items().find((i) => i.type === "frame")!;
    expect([frame.x, frame.y, frame.w, frame.h, frame.name]).toEqual([0, 0, 100, 100, "Фрейм 1"]);
    expect(r.item("a").parentId).toBe(frame.id);
    expect(r.item("b").parentId ?? null).toBeNull();
    expect(r.items().at(-1)!.id).toBe(frame.id);
  });

  it("the pencil's trail becomes one open path, the pen's clicks a path closed on its first node", () => {
    const r = rig({ items: [] });
    r.ed.setTool("pencil");
    r.drag([0, 0], [100, 50], {}, {}, 20);
    expect(r.items().map((i) => [i.type, i.closed])).toEqual([["path", false]]);
    r.ed.setTool("pen");
    for (const [x, y] of [[0, 200], [100, 200], [100, 300], [1, 201]] as const) {
      r.ed.press(r.at(x, y), 0, {});
      r.ed.release(r.at(x, y));
    }
    const pen = r.items()[1]!;
    expect([pen.type, pen.closed, (pen.nodes as unknown[]).length]).toEqual(["path", true, 3]);
  });

  it("a polygon drawn with the wheel turned twice has two more sides", () => {
    const r = rig({ items: [] });
    r.ed.setTool("polygon");
    r.ed.press(r.at(0, 0), 0, {});
    r.ed.move(r.at(100, 100), null);
    r.ed.wheel({ deltaY: -100, deltaX: 0, deltaMode: 0 }, { x: 50, y: 50 }, {});
    r.ed.wheel({ deltaY: -100, deltaX: 0, deltaMode: 0 }, { x: 50, y: 50 }, {});
    r.ed.release(r.at(100, 100));
    expect(r.items()[0]!.sides).toBe(7);
    expect(r.ed.view().k).toBe(1);
  });
});

describe("a read-only board", () => {
  it("selects and changes its view, but every editing tool warns and the board stays as it is", () => {
    const r = rig({ v: 3, items: [rect("a", 0, 0)] });
    expect(r.ed.readOnly()).toBe(true);
    r.drag([10, 10], [100, 100], { item: "a" });
    expect(r.ed.ui.getState().selection).toEqual(["a"]);
    expect(r.item("a").x).toBe(0);
    r.ed.setTool("rect");
    expect(r.ed.ui.getState().tool).toBe("select");
    r.ed.wheel({ deltaY: -100, deltaX: 0, deltaMode: 0, ctrlKey: true }, { x: 0, y: 0 }, {});
    expect(r.ed.view().k).toBeGreaterThan(1);
    r.ed.nudge("ArrowLeft", false);
    r.ed.deleteSelection();
    expect(r.items().length).toBe(1);
    expect(r.warned.length).toBeGreaterThanOrEqual(3);
    expect(r.warned.every((w) => /более новой версией/.test(w))).toBe(true);
    vi.runAllTimers();
    expect(r.saved).toEqual([]);
  });
});

describe("keys", () => {
  const key = (code: string, extra: Partial<KeyboardEvent> = {}) => ({ code, key: extra.key ?? code, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...extra }) as KeyboardEvent;

  it("the add-node key opens the menu at the pointer over the board, else at its middle, never on a read-only board", () => {
    const opened: ({ x: number; y: number } | undefined)[] = [];
    const slots: BoardSlots = { nodeMenu: (_ed, at) => void opened.push(at) };
    const r = rig({ items: [] }, { slots });
    expect(r.ed.key(key("KeyN", { key: "n" }))).toBe(true);
    r.ed.move(r.at(300, 200), null);
    r.ed.key(key("KeyN", { key: "n" }));
    r.ed.move(r.at(1300, 200), null);
    r.ed.key(key("KeyA", { key: "A", shiftKey: true }));
    expect(opened).toEqual([undefined, { x: 300, y: 200 }, undefined]);
    const ro = rig({ items: [] }, { slots, readOnly: true });
    expect(ro.ed.key(key("KeyN", { key: "n" }))).toBe(false);
    expect(opened.length).toBe(3);
  });

  it("tool keys pick their tools; R steps through the shapes", () => {
    const r = rig({ items: [] });
    r.ed.key(key("KeyF"));
    expect(r.ed.ui.getState().tool).toBe("frame");
    r.ed.key(key("KeyR"));
    r.ed.key(key("KeyR"));
    expect(r.ed.ui.getState().tool).toBe("ellipse");
    r.ed.key(key("KeyP", { shiftKey: true }));
    expect(r.ed.ui.getState().tool).toBe("pencil");
    r.ed.key(key("KeyG"));
    r.ed.key(key("KeyG"));
    expect(r.ed.ui.getState().tool).toBe("mask:rect");
  });

  it("arrows nudge by 1 and 10, Delete removes with the subtree, Mod+Z and Mod+Shift+Z step through them", () => {
    const r = rig({ items: [{ id: "f", type: "frame", x: 0, y: 0, w: 100, h: 100 }, rect("c", 10, 10, 20, 20, { parentId: "f" })] });
    r.ed.select(["f"]);
    r.ed.key(key("ArrowRight"));
    r.ed.key(key("ArrowDown", { shiftKey: true }));
    expect([r.item("f").x, r.item("f").y, r.item("c").x, r.item("c").y]).toEqual([1, 10, 11, 20]);
    r.ed.key(key("Delete", { key: "Delete" }));
    expect(r.items()).toEqual([]);
    r.ed.key(key("KeyZ", { ctrlKey: true }));
    expect(r.items().length).toBe(2);
    r.ed.key(key("KeyZ", { ctrlKey: true }));
    expect([r.item("f").x, r.item("f").y]).toEqual([1, 0]);
    r.ed.key(key("KeyZ", { ctrlKey: true, shiftKey: true }));
    expect([r.item("f").x, r.item("f").y]).toEqual([1, 10]);
  });

  it("the rotate action of the Blender keys follows the pointer, takes a typed angle and Escape puts it back", () => {
    const r = rig({ items: [rect("a", 0, 0, 100, 100)] });
    patchUiPrefs({});
    r.ed.select(["a"]);
    r.ed.move(r.at(200, 50), null);
    r.ed.startModal("rotate");
    r.ed.key(key("Digit4", { key: "4" }));
    r.ed.key(key("Digit5", { key: "5" }));
    expect(r.item("a").rot).toBe(45);
    expect(r.ed.ui.getState().modal?.typed).toBe("45");
    r.ed.key(key("Escape", { key: "Escape" }));
    expect(r.item("a").rot).toBe(0);
    r.ed.startModal("rotate");
    r.ed.key(key("Digit9", { key: "9" }));
    r.ed.key(key("Digit0", { key: "0" }));
    r.ed.key(key("Enter", { key: "Enter" }));
    expect(r.item("a").rot).toBe(90);
    r.ed.undo();
    expect(r.item("a").rot).toBe(0);
  });
});

describe("board references dropped on a space board", () => {
  it("asks for the page of an object with several, places the one chosen, and shows it when dropped again", () => {
    const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items: [] }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined, allowBoards: true });
    const ed = new BoardEditor({ board, viewKey: `test:${counter++}`, allowBoards: true, log: () => undefined, newId: () => "b1" });
    ed.setArea(1000, 800);
    const ref = { refKind: "task" as const, refId: "t1", pages: [{ id: "p1", name: "Раскадровка" }, { id: "p2", name: "Финал" }] };
    ed.placeBoardRef(ref, { x: 300, y: 200 });
    const menu = ed.ui.getState().menu;
    expect(menu?.kind).toBe("boardPage");
    expect(ed.doc().items).toEqual([]);
    ed.placeBoardRef(ref, { x: 300, y: 200 }, "p2");
    expect(ed.doc().items).toMatchObject([{ id: "b1", type: "board", pageTabId: "p2", x: 60, y: 30, w: 480, h: 340 }]);
    expect(ed.ui.getState().selection).toEqual(["b1"]);
    ed.select([]);
    ed.placeBoardRef({ refKind: "task", refId: "t1", pageTabId: "p2" }, { x: 900, y: 900 });
    expect(ed.doc().items).toHaveLength(1);
    expect(ed.ui.getState().selection).toEqual(["b1"]);
  });

  it.each<[string, string | null, number]>([
    ["an object without a canvas gets one made and shown", "made", 1],
    ["when none can be made nothing is placed", null, 0],
  ])("%s", (_name, made, count) => {
    const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items: [] }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined, allowBoards: true });
    const ed = new BoardEditor({ board, viewKey: `test:${counter++}`, allowBoards: true, log: () => undefined, newId: () => "b1" });
    const asked: string[] = [];
    ed.boards = { resolve: () => null, ensurePage: (kind, id) => (asked.push(`${kind}:${id}`), made) };
    ed.placeBoardRef({ refKind: "note", refId: "n1", pages: [] }, { x: 0, y: 0 });
    expect(asked).toEqual(["note:n1"]);
    expect(ed.doc().items).toHaveLength(count);
    if (count) expect(ed.doc().items[0]).toMatchObject({ refKind: "note", refId: "n1", pageTabId: "made" });
  });
});

describe("items of a space moved onto a live board", () => {
  const space = (items: CanvasItem[], pageRO = false) => {
    const make = (viewKey: string, content: CanvasItem[], allowBoards: boolean, prefix: string, readOnly = false) => {
      const board = createBoardState({ pageId: viewKey, content: JSON.stringify({ v: 2, items: content }), save: () => undefined, store: null, log: () => undefined, allowBoards });
      let n = 0;
      const ed = new BoardEditor({ board, viewKey, allowBoards, readOnly, log: () => undefined, newId: () => `${prefix}${n++}` });
      ed.setArea(1000, 800);
      return ed;
    };
    const outer = make("space:s", items, true, "s");
    const page = make("space:s:pg", [rect("old", 0, 0, 10, 10)], false, "c", pageRO);
    page.setView({ x: 10, y: 20, k: 2 });
    outer.boards = { resolve: (item) => (item.refId === "t1" ? { title: "Задача", icon: "☑️", pageName: null, pages: [], pageId: "pg", content: "" } : null) };
    outer.openBoard = (key) => (key === page.viewKey ? page : undefined);
    const drag = (id: string, from: [number, number], to: [number, number], also: string[] = []) => {
      outer.select([id, ...also]);
      outer.press(outer.pointerAt(from[0], from[1], { shiftKey: false, ctrlKey: false, metaKey: false, altKey: false }), 0, { item: id });
      outer.move(outer.pointerAt(to[0], to[1], { shiftKey: false, ctrlKey: false, metaKey: false, altKey: false }), null);
      outer.release(outer.pointerAt(to[0], to[1], { shiftKey: false, ctrlKey: false, metaKey: false, altKey: false }));
    };
    return { outer, page, drag };
  };
  const live = (extra: Partial<CanvasItem> = {}): CanvasItem => ({ id: "b", type: "board", refKind: "task", refId: "t1", pageTabId: "pg", x: 400, y: 0, w: 480, h: 340, ...extra });

  it("puts them into the page at the release point through its view, selects them there and takes them off the space", () => {
    const s = space([live(), rect("a", 0, 0), rect("a2", 120, 100, 20, 20)]);
    s.drag("a", [50, 40], [500, 100], ["a2"]);
    expect(s.outer.doc().items.map((i) => i.id)).toEqual(["b"]);
    // The common top-left lands at ((500 - 400 - 10) / 2, (100 - 0 - 20) / 2); the arrangement stays.
    expect(s.page.doc().items.map((i) => [i.id, i.x, i.y, i.w, i.h])).toEqual([
      ["old", 0, 0, 10, 10],
      ["c0", 45, 40, 100, 80],
      ["c1", 165, 140, 20, 20],
    ]);
    expect(s.page.ui.getState().selection).toEqual(["c0", "c1"]);
  });

  it.each<[string, CanvasItem[], string[], [number, number], boolean]>([
    ["a board item among the moved ones", [live(), rect("a", 0, 0), live({ id: "b2", refId: "t2", x: 0, y: 400 })], ["b2"], [500, 100], false],
    ["released beside the board", [live(), rect("a", 0, 0)], [], [300, 500], false],
    ["a board whose task is gone", [live({ refId: "gone" }), rect("a", 0, 0)], [], [500, 100], false],
    ["a read-only page", [live(), rect("a", 0, 0)], [], [500, 100], true],
  ])("%s keeps everything on the space", (_name, items, also, to, readOnly) => {
    const s = space(items, readOnly);
    s.drag("a", [50, 40], to, also);
    expect(s.outer.doc().items.map((i) => i.id).sort()).toEqual(items.map((i) => i.id).sort());
    expect(s.page.doc().items.map((i) => i.id)).toEqual(["old"]);
  });
});

const HANDOFF = new Set(["sendEdit", "openEdit", "unlinkEdit"]);
const handoffEntries = (ed: BoardEditor): string[] => {
  const menu = ed.ui.getState().menu;
  return menu && menu.kind === "item" ? menu.entries.filter((e) => HANDOFF.has(e)) : [];
};

describe("the item menu's hand-off entries", () => {
  const frame = (extra: Partial<CanvasItem> = {}): CanvasItem => ({ id: "f", type: "frame", name: "Кадр", x: 0, y: 0, w: 400, h: 300, ...extra });
  const link = { editComp: { pageId: "e1", compId: "c1" } };
  const both = () => ({ sendToEdit: vi.fn(), unlinkFrame: vi.fn() });

  it.each<[string, CanvasItem[], string, boolean, string[] | null]>([
    ["a frame not yet sent", [frame()], "f", false, ["sendEdit"]],
    ["a linked frame", [frame(link)], "f", false, ["openEdit", "unlinkEdit"]],
    ["a linked frame on a read-only board", [frame(link)], "f", true, ["openEdit"]],
    ["a frame on a read-only board", [frame()], "f", true, null],
    ["an item that is not a frame", [frame(), rect("r", 10, 10, 50, 50, { parentId: "f" })], "r", false, null],
  ])("%s", (_name, items, under, readOnly, entries) => {
    const r = rig({ items }, { readOnly });
    r.ed.handoffs = both();
    r.ed.contextMenu(r.at(20, 20), { item: under });
    expect(r.ed.ui.getState().selection).toEqual([under]);
    expect(handoffEntries(r.ed)).toEqual(entries ?? []);
  });

  it("offers no hand-off while several items are selected or no owner takes frames", () => {
    const r = rig({ items: [frame(), rect("r", 500, 500)] });
    r.ed.select(["f", "r"]);
    r.ed.handoffs = both();
    r.ed.contextMenu(r.at(20, 20), { item: "f" });
    expect(handoffEntries(r.ed)).toEqual([]);
    r.ed.select([]);
    r.ed.handoffs = {};
    r.ed.contextMenu(r.at(20, 20), { title: "f" });
    expect(handoffEntries(r.ed)).toEqual([]);
  });

  it("writes the board's waiting save before the frame goes, and hands over the frame with the items", () => {
    const r = rig({ items: [frame(link)] });
    const h = both();
    r.ed.handoffs = h;
    r.drag([100, 100], [150, 100], { item: "f" });
    expect(r.saved).toEqual([]);
    r.ed.contextMenu(r.at(150, 100), { title: "f" });
    r.ed.runItemEntry("unlinkEdit", "f");
    expect(r.saved).toHaveLength(1);
    expect(h.unlinkFrame).toHaveBeenCalledWith(expect.objectContaining({ id: "f", x: 50 }), r.items());
    expect(h.sendToEdit).not.toHaveBeenCalled();
    expect(r.ed.ui.getState().menu).toBeNull();
  });
});
