// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, PageRecord } from "../core/model/types";
import { appStore } from "../core/store";
import { mountRoot } from "../testing/mountRoot";
import { PageTree } from "./PageTree";
import { bindPageStore } from "../core/pageOperations";
import { treeRows } from "./pageTreeRows";

const page = (id: string, fields: Partial<PageRecord> = {}): PageRecord => ({
  id,
  title: id,
  content: "",
  parentId: null,
  ownerKind: "task",
  ownerId: "T",
  createdAt: null,
  updatedAt: null,
  ...fields,
});
const START = [page("M"), page("P"), page("A", { parentId: "P" }), page("B", { parentId: "P" })];

const persist = vi.fn((next: KestrixDocument) => appStore.setState({ data: next }));
beforeEach(() => {
  appStore.setState({ data: { ...defaultDocument(), pages: START }, readOnly: false });
  persist.mockClear();
  bindPageStore({ getState: () => ({ data: appStore.getState().data, persist, runBeforeFlush: () => undefined }) });
});
afterEach(() => {
  bindPageStore(appStore);
  appStore.setState({ data: null });
});

const view = mountRoot();
const onSelect = vi.fn();
const show = () => {
  const pages = appStore.getState().data!.pages;
  view.render(<PageTree pages={pages} activeId="P" onSelect={onSelect} onDelete={() => undefined} undeletableId="M" />);
};
const row = (id: string) => view.host.querySelector<HTMLElement>(`[data-page-id="${id}"]`)!;
const shownIds = () => [...view.host.querySelectorAll<HTMLElement>("[data-page-id]")].map((el) => el.dataset.pageId);
const stored = () => treeRows(appStore.getState().data!.pages).map((r) => `${r.depth}${r.page.id}`);
const click = (el: Element) => act(() => el.dispatchEvent(new MouseEvent("click", { bubbles: true })));

describe("page tree", () => {
  it("draws the tree with chevrons only on parents and the main page locked in place", () => {
    show();
    expect(shownIds()).toEqual(["M", "P", "A", "B"]);
    expect(row("A").dataset.depth).toBe("1");
    expect(row("P").querySelector(".qn-ptree__chevron--open")).not.toBeNull();
    expect(row("A").querySelector("button.qn-ptree__chevron")).toBeNull();
    expect(row("M").querySelector("[data-main-page]")).not.toBeNull();
    expect(row("M").draggable).toBe(false);
    expect(row("A").draggable).toBe(true);
    click(row("P").querySelector("button.qn-ptree__chevron")!);
    expect(shownIds()).toEqual(["M", "P"]);
    expect(onSelect).not.toHaveBeenCalled();
  });

  it("the menu disables a step that changes nothing and runs one that does; the main page cannot be deleted", () => {
    show();
    act(() => row("A").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    const step = (dir: string) => document.querySelector<HTMLButtonElement>(`[data-page-step="${dir}"]`)!;
    expect(step("up").disabled).toBe(true);
    expect(step("out").disabled).toBe(false);
    click(step("down"));
    expect(stored()).toEqual(["0M", "0P", "1B", "1A"]);
    show();
    act(() => row("M").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    expect(document.querySelector("[data-page-delete]")).toBeNull();
  });

  it.each([
    ["Enter saves the new title", "Enter", "Plan"],
    ["Escape keeps the old title", "Escape", "A"],
  ])("renaming: %s", (_name, key, title) => {
    show();
    act(() => row("A").querySelector(".qn-ptree__title")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    const field = view.host.querySelector<HTMLInputElement>("[data-page-rename]")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "Plan");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    });
    act(() => field.blur());
    expect(appStore.getState().data!.pages.find((p) => p.id === "A")!.title).toBe(title);
    expect(persist).toHaveBeenCalledTimes(title === "A" ? 0 : 1);
  });

  it("a page dragged onto the middle of another row moves under it", () => {
    show();
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(() => new DOMRect(0, 100, 200, 40));
    const data = new Map<string, string>();
    const dataTransfer = { setData: (k: string, v: string) => data.set(k, v), getData: (k: string) => data.get(k) ?? "", effectAllowed: "", dropEffect: "" };
    const fire = (el: HTMLElement, type: string, clientY = 0) => {
      const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientY });
      Object.defineProperty(e, "dataTransfer", { value: dataTransfer });
      act(() => el.dispatchEvent(e));
      return e;
    };
    fire(row("B"), "dragstart");
    // A row inside what moves refuses the drop.
    expect(fire(row("B"), "dragover", 120).defaultPrevented).toBe(false);
    expect(fire(row("M"), "dragover", 120).defaultPrevented).toBe(true);
    expect(row("M").dataset.drop).toBe("inside");
    fire(row("M"), "drop", 120);
    expect(stored()).toEqual(["0M", "1B", "0P", "1A"]);
    vi.restoreAllMocks();
  });
});
