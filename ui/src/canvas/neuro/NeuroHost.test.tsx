// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { BoardEditor } from "../board/editor";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { NeuroHost } from "./NeuroHost";

const view = mountRoot();

const pic = (id: string, more: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "img", name: id, x: 0, y: 0, w: 100, h: 100, src: `data:image/png;base64,${id}`, ...more });

/** The board's items laid out as marked elements at x = 100 × their place, which elementFromPoint reads. */
function boardMarks(ids: readonly string[]) {
  const els = ids.map((id) => {
    const el = document.createElement("div");
    el.dataset.item = id;
    document.body.append(el);
    return el;
  });
  // jsdom lays nothing out, so the point lookup is given here.
  Object.defineProperty(document, "elementFromPoint", { configurable: true, value: (x: number) => els[Math.floor(x / 100)] ?? null });
  return () => {
    els.forEach((e) => e.remove());
    delete (document as { elementFromPoint?: unknown }).elementFromPoint;
  };
}

function mount(items: CanvasItem[]) {
  const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
  let n = 0;
  const ed = new BoardEditor({ board, viewKey: "test:neuro", warn: () => undefined, log: () => undefined, newId: () => `r${++n}` });
  ed.select(["cat"]);
  const draw = () => view.render(<NeuroHost editor={ed} item={ed.doc().items.find((i) => i.id === "cat")!} />);
  draw();
  return { ed, draw, refs: () => ed.doc().items.find((i) => i.id === "cat")!.neuroRefs };
}

const fire = (target: EventTarget, type: string, init: MouseEventInit = {}) => act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, ...init })));
const whip = () => view.host.querySelector<HTMLElement>("[data-neuro-whip]")!;
const pull = (x: number) => {
  fire(whip(), "pointerdown");
  fire(window, "pointermove", { clientX: x, clientY: 10 });
};

let unmark: (() => void) | null = null;
afterEach(() => {
  unmark?.();
  unmark = null;
  vi.restoreAllMocks();
});

describe("the whip in the live edit panel", () => {
  const board = [pic("cat"), pic("hat", { name: "Шляпа" }), { id: "box", type: "rect", x: 0, y: 0, w: 10, h: 10 } as CanvasItem, pic("off", { hidden: true })];

  it("lights the picture under the pointer and adds it under its name on release, once", () => {
    unmark = boardMarks(["cat", "hat", "box", "off"]);
    const { ed, draw, refs } = mount(board);
    pull(150);
    expect(document.querySelector("[data-neuro-cord]")!.getAttribute("data-neuro-cord")).toBe("hat");
    expect(ed.ui.getState().hover).toBe("hat");
    fire(window, "pointerup", { clientX: 150, clientY: 10 });
    expect(refs()).toEqual([{ id: "r1", itemId: "hat", name: "Шляпа" }]);
    expect(ed.ui.getState().hover).toBeNull();
    // Adding is one step of the board.
    expect(ed.undo()).toBe(true);
    expect(refs()).toBeUndefined();
    expect(ed.redo()).toBe(true);
    draw();
    expect(view.host.querySelector("[data-neuro-ref='r1']")).not.toBeNull();
    // The picture listed already is not offered a second time.
    pull(150);
    expect(document.querySelector("[data-neuro-cord]")!.getAttribute("data-neuro-cord")).toBe("");
    fire(window, "pointerup", { clientX: 150, clientY: 10 });
    expect(refs()).toHaveLength(1);
  });

  it.each([
    ["the edited picture itself", 50],
    ["a shape", 250],
    ["a hidden picture", 350],
    ["the empty board", 900],
  ])("offers nothing over %s", (_, x) => {
    unmark = boardMarks(["cat", "hat", "box", "off"]);
    const { ed, refs } = mount(board);
    pull(x);
    expect(document.querySelector("[data-neuro-cord]")!.getAttribute("data-neuro-cord")).toBe("");
    expect(ed.ui.getState().hover).toBeNull();
    fire(window, "pointerup", { clientX: x, clientY: 10 });
    expect(refs()).toBeUndefined();
  });
});
