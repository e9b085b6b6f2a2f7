// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { marksAt } from "../board/Board";
import { BoardEditor } from "../board/editor";
import { runCommand } from "../commands/run";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { BoardLayers } from "./BoardLayers";

const view = mountRoot();
// The backdrop and rulers draw nothing here.
HTMLCanvasElement.prototype.getContext = (() => null) as never;
const node = (id: string, x: number, parentId: string | null): CanvasItem => ({ id, type: "gen", kind: "prompt", x, y: 0, w: 230, h: 132, parentId });
const colours = { board: "#1A1A1A", dots: "#2E2E2E", guide: "#5fbf7a" };

function mount(items: CanvasItem[], readOnly = false) {
  let n = 0;
  const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
  const ed = new BoardEditor({ board, viewKey: "test:gframe", warn: () => undefined, log: () => undefined, newId: () => `new${(n += 1)}`, readOnly });
  act(() => view.render(<BoardLayers editor={ed} size={{ w: 1200, h: 800 }} colours={colours} />));
  const frame = () => view.host.querySelector<HTMLElement>("[data-gnode]");
  const head = () => frame()?.querySelector<HTMLElement>("[data-title]") ?? null;
  const field = () => frame()?.querySelector<HTMLInputElement>("input") ?? null;
  const stored = (id: string) => ed.doc().items.find((i) => i.id === id);
  return { ed, frame, head, field, stored };
}

const group: CanvasItem = { id: "g", type: "group", gnode: true, name: "Свет", color: "#4C9AFF", parentId: null };
const press = (el: HTMLElement, key: string) => act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
const typeIn = (input: HTMLInputElement, value: string) => act(() => Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value));

describe("the frame of a node group", () => {
  it("is drawn in its colour, and in the theme's accent while the group is selected", () => {
    const m = mount([group, node("a", 0, "g")]);
    expect(m.frame()!.style.borderColor).toBe("rgb(76, 154, 255)");
    act(() => m.ed.select(["g"]));
    expect([m.frame()!.style.borderColor, m.frame()!.classList.contains("cv-gnode--sel"), m.head()!.style.color]).toEqual(["var(--qn-amber)", true, "rgb(76, 154, 255)"]);
    act(() => m.ed.select([]));
    expect(m.frame()!.style.borderColor).toBe("rgb(76, 154, 255)");
  });

  it("renames in place from a double click on its label: Enter takes the name as one step, an empty name or Escape keeps the old one", () => {
    const m = mount([group, node("a", 0, "g")]);
    expect(marksAt(m.head())).toMatchObject({ item: "g", title: "g" });
    const open = () => act(() => m.ed.doubleClick({ sx: 0, sy: 0, bx: 0, by: -20, shift: false, alt: false, mod: false }, marksAt(m.head())));
    open();
    expect(m.field()?.value).toBe("Свет");
    typeIn(m.field()!, "   ");
    press(m.field()!, "Enter");
    expect([m.field(), m.stored("g")?.name]).toEqual([null, "Свет"]);
    open();
    typeIn(m.field()!, "Черновик");
    press(m.field()!, "Escape");
    expect([m.field(), m.stored("g")?.name]).toEqual([null, "Свет"]);
    open();
    typeIn(m.field()!, "Сцена 2");
    press(m.field()!, "Enter");
    expect([m.head()!.textContent, m.stored("g")?.name]).toEqual(["Сцена 2", "Сцена 2"]);
    expect(m.ed.board.undo()).toBe(true);
    expect(m.stored("g")?.name).toBe("Свет");
  });

  it("offers an unnamed group's label as its field text and shows no field on a read-only board", () => {
    const { name: _name, ...unnamed } = group;
    const m = mount([unnamed, node("a", 0, "g")]);
    expect(m.head()!.textContent).toBe("Группа");
    act(() => m.ed.ui.setState({ editName: "g" }));
    expect(m.field()?.value).toBe("Группа");
    const ro = mount([group, node("a", 0, "g")], true);
    act(() => ro.ed.ui.setState({ editName: "g" }));
    expect([ro.field(), ro.head()!.textContent]).toEqual([null, "Свет"]);
  });

  it("takes the theme's accent colour when grouping nodes makes it", () => {
    document.documentElement.style.setProperty("--qn-amber", "#ee9f2b");
    try {
      const m = mount([node("a", 0, null), node("b", 300, null)]);
      act(() => m.ed.select(["a", "b"]));
      act(() => void runCommand(m.ed, "group"));
      const made = m.ed.doc().items.find((i) => i.type === "group");
      expect(made).toMatchObject({ gnode: true, color: "#ee9f2b" });
      expect(m.frame()!.style.borderColor).toBe("var(--qn-amber)");
    } finally {
      document.documentElement.style.removeProperty("--qn-amber");
    }
  });
});
