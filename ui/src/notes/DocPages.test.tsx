// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import { DocPages, type DocPage } from "./DocPages";

const PAGES: DocPage[] = [
  { id: "a", name: "Сцена" },
  { id: "b", name: "Свет" },
];
const view = mountRoot();
const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const handlers = () => ({ onSelect: vi.fn(), onAdd: vi.fn(), onRename: vi.fn(), onDelete: vi.fn() });
const dbl = (el: Element | null) => act(() => void el!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
const blurWith = (value: string) => {
  const field = q<HTMLInputElement>("[data-doc-page-field]")!;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setValue.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => field.blur());
};

describe("document page strip", () => {
  it("selects, tells the tips apart, and adds with the page word", () => {
    const h = handlers();
    view.render(<DocPages pages={PAGES} activeId="a" {...h} />);
    expect(q('[data-doc-page="a"] [role=tab]')?.title).toBe("Сцена · двойной клик — переименовать");
    expect(q('[data-doc-page="b"] [role=tab]')?.title).toBe("Перейти: Свет");
    act(() => q('[data-doc-page="b"] [role=tab]')!.click());
    expect(h.onSelect).toHaveBeenCalledWith("b");
    expect(q("[data-doc-page-add]")?.title).toBe("Добавить страницу в этот же документ");
    act(() => q("[data-doc-page-add]")!.click());
    expect(h.onAdd).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a new name", "  Свет и тень ", "Свет и тень"],
    ["blanks, which keep the old name", "   ", "Сцена"],
  ])("renames the active page in place to %s", (_name, typed, stored) => {
    const h = handlers();
    view.render(<DocPages pages={PAGES} activeId="a" {...h} />);
    dbl(q('[data-doc-page="a"] [role=tab]'));
    blurWith(typed);
    expect(h.onRename).toHaveBeenCalledWith("a", stored);
    expect(q("[data-doc-page-field]")).toBeNull();
  });

  it("a double click on another page only selects it", () => {
    const h = handlers();
    view.render(<DocPages pages={PAGES} activeId="a" {...h} />);
    dbl(q('[data-doc-page="b"] [role=tab]'));
    expect(q("[data-doc-page-field]")).toBeNull();
  });

  it("deletes the active page after asking, and a single page has no delete mark", () => {
    const h = handlers();
    view.render(<DocPages pages={PAGES} activeId="a" {...h} />);
    expect(q('[data-doc-page="b"] [data-doc-page-delete]')).toBeNull();
    act(() => q('[data-doc-page="a"] [data-doc-page-delete]')!.click());
    expect(h.onSelect).not.toHaveBeenCalled();
    expect(document.body.textContent).toContain("Удалить «Сцена»?");
    act(() => q<HTMLButtonElement>(".qn-confirm__ok")!.click());
    expect(h.onDelete).toHaveBeenCalledWith("a");

    view.render(<DocPages pages={PAGES.slice(0, 1)} activeId="a" {...h} />);
    expect(q("[data-doc-page-delete]")).toBeNull();
  });
});
