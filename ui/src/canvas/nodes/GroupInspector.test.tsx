// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { BoardEditor } from "../board/editor";
import { sectionsFor } from "../inspector/Inspector";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { GroupInspector } from "./GroupInspector";

const view = mountRoot();
const group: CanvasItem = { id: "g", type: "group", gnode: true, name: "Свет", color: "#F2A33C", parentId: null };

function mount() {
  const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items: [group, { id: "n", type: "gen", kind: "prompt", x: 0, y: 0, w: 230, h: 132, parentId: "g" }] }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
  const ed = new BoardEditor({ board, viewKey: "test:gnode", warn: () => undefined, log: () => undefined, newId: () => "x" });
  const draw = () => view.render(<GroupInspector editor={ed} group={ed.doc().items.find((i) => i.id === "g")!} />);
  draw();
  return { ed, draw, stored: () => ed.doc().items.find((i) => i.id === "g")! };
}
const q = <T extends HTMLElement = HTMLElement>(sel: string) => view.host.querySelector<T>(sel)!;
const type = (input: HTMLInputElement, value: string) => {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
};

describe("the node group inspector", () => {
  it("is the only section of a node group; a plain group keeps its own", () => {
    expect(sectionsFor(group, { tool: "select", hasReview: false, node: false })).toEqual(["nodeGroup"]);
    expect(sectionsFor({ ...group, gnode: undefined }, { tool: "select", hasReview: false, node: false })).not.toContain("nodeGroup");
  });

  it("offers the six colours with the chosen one pressed, and stores a picked one as one step", () => {
    const m = mount();
    const swatches = [...view.host.querySelectorAll<HTMLElement>("[data-gnode-colour]")];
    expect(swatches.map((s) => [s.dataset.gnodeColour, s.getAttribute("aria-pressed")])).toEqual([
      ["#F2A33C", "true"], ["#4C9AFF", "false"], ["#3FB950", "false"], ["#A371F7", "false"], ["#F778BA", "false"], ["#8B949E", "false"],
    ]);
    act(() => swatches[3]!.click());
    expect(m.stored().color).toBe("#A371F7");
    expect(m.ed.board.undo()).toBe(true);
    expect(m.stored().color).toBe("#F2A33C");
    expect(view.host.textContent).toContain("Ноду, отпущенную в рамке группы");
  });

  it("renames on Enter or leaving the field; an empty name or Escape keeps the old one", () => {
    const m = mount();
    const input = q<HTMLInputElement>("[data-gnode-name]");
    type(input, "  ");
    act(() => input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(m.stored().name).toBe("Свет");
    type(input, "Черновик");
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect([input.value, m.stored().name]).toEqual(["Свет", "Свет"]);
    type(input, "Сцена 2");
    act(() => input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(m.stored().name).toBe("Сцена 2");
  });
});
