// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetUiPrefsForTests } from "../../core/settings/ui";
import { mountRoot } from "../../testing/mountRoot";
import { BoardEditor } from "../board/editor";
import { createBoardState } from "../model/docState";
import type { CanvasItem, ItemMask } from "../model/types";
import { Outliner } from "./Outliner";
import { edgeScroll } from "./rowDrag";

let counter = 0;
function editorOf(items: CanvasItem[]): BoardEditor {
  const board = createBoardState({ pageId: `p${counter}`, content: JSON.stringify({ v: 2, items }), save: () => undefined, store: null, log: () => undefined });
  return new BoardEditor({ board, viewKey: `outliner:${counter++}`, warn: () => undefined, log: () => undefined });
}

const rects = (n: number): CanvasItem[] => Array.from({ length: n }, (_, i) => ({ id: `k${i}`, type: "rect", x: i * 10, y: 0, w: 8, h: 8 }));
const mask = (id: string): ItemMask => ({ id, kind: "polygon", mode: "add", feather: 0, expand: 0, round: 0, on: true, nodes: [] });

beforeEach(() => resetUiPrefsForTests());
const view = mountRoot();
const $$ = (sel: string) => [...view.host.querySelectorAll<HTMLElement>(sel)];
const scroller = () => view.host.querySelector<HTMLElement>("[data-layer-rows]")!;

function scrollTo(top: number): void {
  const el = scroller();
  Object.defineProperty(el, "clientHeight", { configurable: true, value: 480 });
  el.scrollTop = top;
  act(() => el.dispatchEvent(new Event("scroll")));
}

describe("layers panel of a large board", () => {
  it("draws a screenful of 100 000 rows and the rows of where it is scrolled to", () => {
    view.render(<Outliner editor={editorOf(rects(100000))} />);
    const drawn = $$("[data-row]");
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn[0]!.dataset.row).toBe("k99999");
    // The list still spans every row, so the scroll bar covers the whole board.
    const spacer = scroller().lastElementChild as HTMLElement;
    expect(parseFloat(spacer.style.height)).toBeGreaterThan(24 * 99000);

    scrollTo(24 * 50000);
    const ids = $$("[data-row]").map((r) => r.dataset.row);
    expect(ids).toContain("k49999");
    expect(ids).not.toContain("k99999");
  });

  it("a rename from the item menu brings a row far down into view with its name field", () => {
    const ed = editorOf(rects(20000));
    view.render(<Outliner editor={ed} />);
    expect($$('[data-row="k5"]')).toHaveLength(0);
    act(() => ed.ui.setState({ renameLayer: "k5" }));
    const row = view.host.querySelector('[data-row="k5"]');
    expect(row?.querySelector("input.cv-row__name-edit")).not.toBeNull();
  });

  it("an item selected on the board brings its row into view; a row clicked in view stays put", () => {
    const ed = editorOf(rects(20000));
    view.render(<Outliner editor={ed} />);
    act(() => ed.select(["k7"]));
    expect(view.host.querySelector('[data-row="k7"]')?.classList.contains("cv-row--sel")).toBe(true);
    const top = scroller().scrollTop;
    expect(top).toBeGreaterThan(24 * 19900);
    act(() => ed.select(["k8"]));
    expect(scroller().scrollTop).toBe(top);
  });

  it("lists an item's masks as lines of their own under it, in windows cut anywhere", () => {
    const items: CanvasItem[] = [...rects(3), { id: "m", type: "rect", x: 0, y: 0, w: 8, h: 8, masks: [mask("ma"), mask("mb")] }];
    view.render(<Outliner editor={editorOf(items)} />);
    const lines = [...scroller().children].map((el) => (el as HTMLElement).dataset.row ?? (el as HTMLElement).dataset.maskrow).filter(Boolean);
    expect(lines).toEqual(["m", "ma", "mb", "k2", "k1", "k0"]);
  });
});

describe("layers panel search and row drags", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it.each([
    // pointer y over a list spanning 100..580 → pixels a frame
    [340, 0],
    [129, 0],
    [127, -1],
    [100, -14],
    [40, -14],
    [553, 1],
    [572, 10],
    [900, 14],
  ])("a drag held at %i scrolls the list by %i a frame", (y, want) => {
    expect(edgeScroll(y, 100, 580)).toBe(want);
  });

  it("a list too short for two edge bands and a middle never scrolls by itself", () => {
    expect(edgeScroll(60, 50, 120)).toBe(0);
  });

  function type(input: HTMLInputElement, value: string): void {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    act(() => input.dispatchEvent(new Event("input", { bubbles: true })));
  }

  it("the search field sits in the scrolling list and narrows the rows to the matching names", () => {
    const named: CanvasItem[] = ["Дерево", "Дом", "Река"].map((name, i) => ({ id: `n${i}`, type: "rect", x: 0, y: 0, w: 8, h: 8, name }));
    view.render(<Outliner editor={editorOf([...rects(5000), ...named])} />);
    const input = scroller().querySelector<HTMLInputElement>("input[data-layer-search]")!;
    expect(input).not.toBeNull();
    type(input, "  д ");
    expect($$("[data-row]").map((r) => r.dataset.row)).toEqual(["n1", "n0"]);
    type(input, "");
    expect($$("[data-row]")[0]!.dataset.row).toBe("n2");
    expect($$("[data-row]").length).toBeGreaterThan(10);
  });

  // The list is 480 px high at the page's top; the line under a point follows its scroll position.
  function laidOut(n: number) {
    const el = scroller();
    Object.defineProperty(el, "clientHeight", { configurable: true, value: 480 });
    el.getBoundingClientRect = () => ({ top: 0, bottom: 480, left: 0, right: 248, width: 248, height: 480, x: 0, y: 0, toJSON: () => ({}) });
    act(() => el.dispatchEvent(new Event("scroll")));
    const rowAt = (y: number) => view.host.querySelector<HTMLElement>(`[data-row="k${n - 1 - Math.floor((el.scrollTop + y) / 24)}"]`);
    document.elementFromPoint = (_x: number, y: number) => (y >= 0 && y < 480 ? rowAt(y) : null) ?? document.body;
    const at = (type: string, y: number, target: Element = document.elementFromPoint(20, y)!) =>
      act(() => {
        target.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: 20, clientY: y, button: type === "pointermove" ? -1 : 0, buttons: type === "pointerup" ? 0 : 1 }));
      });
    return { el, rowAt, at };
  }

  it("a row held at the bottom edge scrolls the list past itself, and dropped on a far row lands right there", () => {
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => setTimeout(() => f(performance.now()), 16));
    vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
    const ed = editorOf(rects(20000));
    view.render(<Outliner editor={ed} />);
    const { el, rowAt, at } = laidOut(20000);
    at("pointerdown", 10, rowAt(10)!);
    at("pointermove", 474);
    act(() => vi.advanceTimersByTime(16 * 80));
    act(() => el.dispatchEvent(new Event("scroll")));
    expect(el.scrollTop).toBeGreaterThan(800);
    expect(view.host.querySelector('[data-row="k19999"]')).toBeNull();
    at("pointermove", 200);
    const target = rowAt(200)!.dataset.row!;
    const still = el.scrollTop;
    act(() => vi.advanceTimersByTime(16 * 20));
    expect(el.scrollTop).toBe(still);
    at("pointerup", 200);
    const ids = ed.doc().items.map((i) => i.id);
    // Dropped on the lower half of the row: just under it in the panel, just before it in the list.
    expect(ids.indexOf("k19999")).toBe(ids.indexOf(target) - 1);
    expect(ids).toHaveLength(20000);
  });

  it("a drag let go away from the rows moves nothing, and the next press and release on a row only selects it", () => {
    // A click hands the focus back to the board, found by its escaped key.
    vi.stubGlobal("CSS", { escape: (t: string) => t });
    const ed = editorOf(rects(50));
    view.render(<Outliner editor={ed} />);
    const { rowAt, at } = laidOut(50);
    const before = ed.doc().items.map((i) => i.id);
    at("pointerdown", 10, rowAt(10)!);
    at("pointermove", 600);
    at("pointermove", 100);
    expect(view.host.querySelector(".cv-row--dragging")).not.toBeNull();
    at("pointerup", 600, document.body);
    expect(ed.doc().items.map((i) => i.id)).toEqual(before);
    expect(view.host.querySelector(".cv-row--dragging, [class*='cv-row--drop-']")).toBeNull();
    at("pointerdown", 100);
    at("pointerup", 100);
    expect(ed.doc().items.map((i) => i.id)).toEqual(before);
    expect(ed.ui.getState().selection).toEqual([rowAt(100)!.dataset.row]);
  });
});
