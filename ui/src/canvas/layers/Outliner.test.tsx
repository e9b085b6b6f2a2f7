// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { resetUiPrefsForTests } from "../../core/settings/ui";
import { mountRoot } from "../../testing/mountRoot";
import { BoardEditor } from "../board/editor";
import { createBoardState } from "../model/docState";
import type { CanvasItem, ItemMask } from "../model/types";
import { Outliner } from "./Outliner";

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
