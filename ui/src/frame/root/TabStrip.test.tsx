// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, WorkspaceTab } from "../../core/model/types";
import { TabStrip, type TabStripProps } from "./TabStrip";

const tab = (id: string, kind: WorkspaceTab["kind"], objectId: string): WorkspaceTab => ({ id, kind, objectId, pageTabId: null });

function fixture(): KestrixDocument {
  const doc = defaultDocument();
  doc.tasks = [{ id: "t1", title: "Смета" }, { id: "t2", title: "Бриф" }];
  doc.spaces = [{ id: "s1", name: "Доска" }];
  doc.pages = ["p1", "p2"].map((id) => ({ id, title: `Стр ${id}`, content: "", parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null }));
  doc.workspaces.docs.tabs = [tab("ov", "overview", "overview"), tab("a", "task", "t1"), tab("b", "task", "t2"), tab("s", "space", "s1")];
  return doc;
}

let props: TabStripProps;

function mount() {
  const doc = fixture();
  props = {
    doc,
    area: "notes",
    tabs: doc.workspaces.docs.tabs,
    activeId: "a",
    openedPages: ["p1", "p2"],
    onSelect: vi.fn(),
    onClose: vi.fn(),
    onReorder: vi.fn(),
    onRename: vi.fn(),
    onNew: vi.fn(),
  };
  view.render(<TabStrip {...props} />);
  // Each tab 100 px wide, side by side, in strip order.
  view.host.querySelectorAll<HTMLElement>("[data-tab]").forEach((el, i) => {
    el.getBoundingClientRect = () => ({ left: i * 100, right: i * 100 + 100, width: 100, top: 0, bottom: 30, height: 30, x: i * 100, y: 0 }) as DOMRect;
  });
}

const el = (id: string) => view.host.querySelector<HTMLElement>(`[data-tab="${id}"]`)!;
const order = () => [...view.host.querySelectorAll("[data-tab]")].map((x) => x.getAttribute("data-tab"));
const pointer = (target: EventTarget, type: string, clientX: number) =>
  act(() => void target.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX, clientY: 10, pointerId: 1, button: 0 })));
const mouse = (target: EventTarget, type: string, button = 0) => act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, button })));

function drag(id: string, from: number, to: number) {
  pointer(el(id), "pointerdown", from);
  pointer(window, "pointermove", from + (to - from) / 2);
  pointer(window, "pointermove", to);
}

const view = mountRoot();
beforeEach(() => {
  mount();
});

describe("the tab strip", () => {
  it("shows the overview, then opened pages, then document tabs, keeping the attributes tests rely on", () => {
    expect(order()).toEqual(["ov", "pg:p1", "pg:p2", "a", "b", "s"]);
    expect(el("a").className).toContain("qn-tab--on");
    expect(el("a").getAttribute("aria-selected")).toBe("true");
    expect(view.host.querySelector('[data-tab-close="ov"]')).toBeNull();
    expect(view.host.querySelector('[data-tab-close="pg:p1"]')).not.toBeNull();
    expect(el("pg:p2").textContent).toBe("Стр p2");
  });

  it.each([
    // a sits at 300..400: past b's middle (450) and before s's (550).
    ["a document tab between its neighbours", "a", 310, 460, ["ov", "pg:p1", "pg:p2", "b", "a", "s"], "s"],
    // A page tab dragged far right stays the last page tab.
    ["a page tab to the end of the page tabs", "pg:p1", 110, 900, ["ov", "pg:p2", "pg:p1", "a", "b", "s"], null],
    ["a document tab to the very end", "a", 310, 900, ["ov", "pg:p1", "pg:p2", "b", "s", "a"], null],
  ])("drags %s with a drop indicator, and the click after the drop does not select", (_n, id, from, to, after, indicatorOn) => {
    drag(id, from, to);
    if (indicatorOn) expect(el(indicatorOn).className).toContain("qn-tab--drop-before");
    else expect(view.host.querySelector(".qn-tab--drop-after")).not.toBeNull();
    pointer(window, "pointerup", to);
    mouse(el(id), "click");
    expect(props.onReorder).toHaveBeenCalledExactlyOnceWith(after);
    expect(props.onSelect).not.toHaveBeenCalled();
    expect(view.host.querySelector(".qn-tab--drop-before, .qn-tab--drop-after")).toBeNull();
  });

  it("selects on a click even when the pointer wobbled a little", () => {
    pointer(el("b"), "pointerdown", 410);
    pointer(window, "pointermove", 412);
    pointer(window, "pointerup", 412);
    mouse(el("b"), "click");
    expect(props.onSelect).toHaveBeenCalledWith("b");
    expect(props.onReorder).not.toHaveBeenCalled();
  });

  it("does not drag the overview tab, nor apply a cancelled drag", () => {
    drag("ov", 10, 600);
    pointer(window, "pointerup", 600);
    drag("a", 310, 900);
    pointer(window, "pointercancel", 900);
    expect(props.onReorder).not.toHaveBeenCalled();
  });

  it("closes closable tabs with the middle button only", () => {
    mouse(el("b"), "auxclick", 1);
    mouse(el("ov"), "auxclick", 1);
    mouse(el("a"), "auxclick", 2);
    expect(props.onClose).toHaveBeenCalledExactlyOnceWith("b");
  });

  it("the plus button asks for a new tab", () => {
    mouse(view.host.querySelector("[data-tab-new]")!, "click");
    expect(props.onNew).toHaveBeenCalledOnce();
  });
});

describe("renaming a space tab in place", () => {
  const input = () => view.host.querySelector<HTMLInputElement>(".qn-tab__input");
  function type(value: string) {
    const field = input()!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
  const key = (k: string) => act(() => void input()!.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

  it.each([
    ["Enter commits the trimmed name", () => key("Enter"), ["s", "Мудборд"]],
    ["leaving the field commits", () => act(() => input()!.blur()), ["s", "Мудборд"]],
    ["Escape cancels", () => key("Escape"), null],
  ])("%s", (_n, finish, call) => {
    mouse(el("s"), "dblclick");
    expect(input()!.value).toBe("Доска");
    expect(document.activeElement).toBe(input());
    type("  Мудборд ");
    finish();
    expect(input()).toBeNull();
    if (call) expect(props.onRename).toHaveBeenCalledExactlyOnceWith(...call);
    else expect(props.onRename).not.toHaveBeenCalled();
    expect(el("s").textContent).toBe("Доска");
  });

  it("leaves other tabs and blank names alone", () => {
    mouse(el("a"), "dblclick");
    expect(input()).toBeNull();
    mouse(el("s"), "dblclick");
    type("   ");
    key("Enter");
    expect(props.onRename).not.toHaveBeenCalled();
  });
});
