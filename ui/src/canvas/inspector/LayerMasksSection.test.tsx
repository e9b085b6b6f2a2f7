// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { BoardEditor } from "../board/editor";
import { createBoardState } from "../model/docState";
import type { CanvasItem, ItemMask } from "../model/types";
import { LayerMasksSection } from "./LayerMasksSection";

const view = mountRoot();
const corners = [0, 1, 2, 3].map((k) => ({ x: k % 2 ? 80 : 10, y: k < 2 ? 10 : 60, h1: null, h2: null }));
const masks: ItemMask[] = [
  { id: "m1", kind: "rect", nodes: corners, mode: "add", feather: 0, expand: 0, round: 0, on: true },
  { id: "m2", kind: "ellipse", nodes: corners, mode: "sub", feather: 24.4, expand: 0, round: 0, on: true, name: "Окно" },
  { id: "m3", kind: "pen", nodes: corners.slice(0, 2), mode: "none", open: true, feather: 0, expand: 0, round: 0, on: true },
];

function mount(readOnly = false, warned: string[] = []) {
  const item: CanvasItem = { id: "r", type: "rect", x: 0, y: 0, w: 100, h: 80, masks };
  const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items: [item] }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
  const ed = new BoardEditor({ board, viewKey: "test:masks", readOnly, warn: (t) => warned.push(t), log: () => undefined, newId: () => "x" });
  const stored = () => ed.doc().items.find((i) => i.id === "r")!;
  const draw = () => view.render(<LayerMasksSection editor={ed} item={stored()} />);
  draw();
  return { ed, draw, stored, ids: () => (stored().masks ?? []).map((m) => m.id) };
}
const all = (sel: string) => [...view.host.querySelectorAll<HTMLElement>(sel)];
const row = (id: string) => view.host.querySelector<HTMLElement>(`[data-layer-mask="${id}"]`)!;
const press = (m: ReturnType<typeof mount>, el: Element) => {
  act(() => (el as HTMLElement).click());
  m.draw();
};

describe("the inspector's list of an item's masks", () => {
  it("lists rows in order with name and summary, and the order hint with the clip note under them", () => {
    mount();
    expect(all("[data-layer-mask]").map((r) => [r.querySelector("[data-mask-name]")!.textContent, r.querySelector("[data-mask-summary]")!.textContent])).toEqual([
      ["Маска 1", "Сложение"],
      ["Окно", "растушёвка 24"],
      ["Маска 3", "Без режима"],
    ]);
    expect(view.host.querySelector("[data-masks-order]")!.textContent).toBe("Порядок в списке — порядок свёртки, сверху вниз: вычитание убирает только то, что накопили маски над ним. Строку можно перетащить.");
  });

  it("offers an open outline no mode but none, and an ellipse no roundness", () => {
    const m = mount();
    press(m, row("m3").querySelector("[data-mask-name]")!);
    const modes = all("[data-layer-mask='m3'] [data-mask-mode]").map((b) => [b.dataset.maskMode, (b as HTMLButtonElement).disabled]);
    expect(modes).toEqual([["add", true], ["sub", true], ["int", true], ["none", false], ["genfill", true]]);
    expect(row("m3").textContent).toContain("Доступно только для замкнутого контура");
    expect(row("m3").querySelector("[data-mask-nodes]")!.textContent).toBe("Точек в контуре: 2");
    press(m, row("m2").querySelector("[data-mask-name]")!);
    expect(row("m2").querySelector("[data-field='mask-round']")).toBeNull();
    expect(row("m2").querySelector("[data-field='mask-feather']")!.textContent).toContain("24.4px");
  });

  it("makes each edit one undo step", () => {
    const m = mount();
    press(m, row("m1").querySelector("[data-mask-name]")!);
    press(m, row("m1").querySelector("[data-mask-mode='int']")!);
    expect(m.stored().masks![0]).toMatchObject({ mode: "int" });
    press(m, row("m2").querySelector("[data-mask-on]")!);
    expect(m.stored().masks![1]).toMatchObject({ on: false, name: "Окно" });
    press(m, row("m3").querySelector("[data-mask-delete]")!);
    expect(m.ids()).toEqual(["m1", "m2"]);
    expect(m.ed.board.undo()).toBe(true);
    expect(m.ids()).toEqual(["m1", "m2", "m3"]);
    expect(m.ed.board.undo()).toBe(true);
    expect(m.stored().masks![1]).toMatchObject({ on: true });
    expect(m.ed.board.undo()).toBe(true);
    expect(m.stored().masks).toEqual(masks);
  });

  it("renames on a double click, back to the default with an empty name", () => {
    const m = mount();
    const rename = (id: string, text: string, key: string) => {
      act(() => row(id).querySelector("[data-mask-name]")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
      const input = row(id).querySelector<HTMLInputElement>("[data-mask-name-input]")!;
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
      act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
      m.draw();
    };
    rename("m1", "Небо", "Escape");
    expect(m.stored().masks![0]!.name).toBeUndefined();
    rename("m1", " Небо ", "Enter");
    expect(m.stored().masks![0]!.name).toBe("Небо");
    rename("m2", "", "Enter");
    expect(m.stored().masks![1]!.name).toBeUndefined();
    expect(row("m2").querySelector("[data-mask-name]")!.textContent).toBe("Маска 2");
    expect(m.ed.board.undo()).toBe(true);
    expect(m.stored().masks![1]!.name).toBe("Окно");
  });

  it("moves a row dragged by its grip onto another, as one undo step", () => {
    const m = mount();
    const over = row("m3");
    const at = document.elementFromPoint;
    document.elementFromPoint = () => over;
    try {
      act(() => row("m1").querySelector("[data-mask-grip]")!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })));
      act(() => window.dispatchEvent(new MouseEvent("pointerup", { bubbles: true })));
    } finally {
      document.elementFromPoint = at;
    }
    expect(m.ids()).toEqual(["m2", "m3", "m1"]);
    expect(m.ed.board.undo()).toBe(true);
    expect(m.ids()).toEqual(["m1", "m2", "m3"]);
  });

  it("changes nothing on a read-only board", () => {
    const warned: string[] = [];
    const m = mount(true, warned);
    press(m, row("m1").querySelector("[data-mask-delete]")!);
    press(m, row("m1").querySelector("[data-mask-on]")!);
    expect(m.stored().masks).toEqual(masks);
    expect(warned.length).toBe(2);
  });
});
