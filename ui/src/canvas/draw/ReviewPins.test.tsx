// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import type { BoardEditor } from "../board/editor";
import type { ReviewPin } from "../board/itemMenu";
import { byId } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { ReviewPins } from "./ReviewPins";

const sent = { reviewRef: { sesId: "s" } };
const items: CanvasItem[] = [
  { id: "f", type: "frame", x: 100, y: 100, w: 200, h: 100, ...sent },
  { id: "turned", type: "frame", x: 0, y: 400, w: 100, h: 100, rot: 90, ...sent },
  { id: "hidden", type: "frame", x: 0, y: 0, w: 10, h: 10, hidden: true, ...sent },
  { id: "off", type: "frame", x: 0, y: 0, w: 10, h: 10, reviewMarks: false, ...sent },
  { id: "never", type: "frame", x: 0, y: 0, w: 10, h: 10 },
];
const pin = (id: string, n: number, x: number | null, y: number | null, more: Partial<ReviewPin> = {}): ReviewPin => ({ id, n, x, y, text: "", status: "open", color: "#FF4D4D", ...more });
const marks: Record<string, ReviewPin[]> = {
  f: [pin("a", 1, 0.25, 0.5, { text: "свет" }), pin("b", 2, 1, 1, { status: "done" }), pin("c", 3, null, null), pin("d", 4, null, null)],
  turned: [pin("e", 1, 1, 0)],
  hidden: [pin("g", 1, 0.5, 0.5)],
  off: [pin("h", 1, 0.5, 0.5)],
  never: [pin("i", 1, 0.5, 0.5)],
};

const view = mountRoot();
const render = (list = items) => {
  // The lookup answers only for the session the item's mark names.
  const editor = { handoffs: { reviewOf: (id: string, sesId: string | null) => (sesId === "s" ? { marks: marks[id] ?? [] } : null) } } as unknown as BoardEditor;
  view.render(<ReviewPins editor={editor} items={list} index={byId(list)} />);
};
const at = (el: Element) => [parseFloat((el as HTMLElement).style.left), parseFloat((el as HTMLElement).style.top)];

describe("review notes on the board", () => {
  it("draws each placed note at its fractions of the item, with its number and words", () => {
    render();
    const pins = [...view.host.querySelectorAll("[data-review-pins='f'] [data-review-pin]")];
    expect(pins.map((p) => [p.textContent, at(p), p.getAttribute("title"), p.classList.contains("cv-rpin--done")])).toEqual([
      ["1", [150, 150], "1. свет", false],
      ["2", [300, 200], "2. без текста", true],
    ]);
  });

  it("counts the notes without a place in one chip at the item's top right", () => {
    render();
    const chip = view.host.querySelector("[data-review-pins='f'] [data-review-unplaced]")!;
    expect([chip.textContent, chip.getAttribute("title"), at(chip)]).toEqual(["+2 без рисунка", "Ещё 2 — без рисунка на кадре", [300, 100]]);
  });

  it("turns with the item and leaves out hidden items, switched-off marks and items never sent", () => {
    render();
    expect([...view.host.querySelectorAll("[data-review-pins]")].map((e) => e.getAttribute("data-review-pins"))).toEqual(["f", "turned"]);
    // The top right corner of a square turned by 90° about its centre is its bottom right.
    expect(at(view.host.querySelector("[data-review-pins='turned'] [data-review-pin]")!).map(Math.round)).toEqual([100, 500]);
  });

  it("follows the item when it moves", () => {
    render();
    render(items.map((i) => (i.id === "f" ? { ...i, x: 140 } : i)));
    expect(at(view.host.querySelector("[data-review-pins='f'] [data-review-pin='1']")!)).toEqual([190, 150]);
  });
});
