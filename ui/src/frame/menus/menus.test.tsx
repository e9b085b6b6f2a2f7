// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { ContextMenu, ContextMenuItem } from "./ContextMenu";
import { MenuItem, MenuPopover } from "./MenuPopover";
import { Popover } from "./Popover";

// jsdom lays nothing out: every menu box measures as the size set here.
const BOX = { w: 200, h: 300 };
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(() => BOX.w);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(() => BOX.h);
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    return new DOMRect(0, 0, BOX.w, BOX.h);
  });
  window.innerWidth = 1000;
  window.innerHeight = 800;
  vi.spyOn(document.documentElement, "clientWidth", "get").mockReturnValue(1000);
  vi.spyOn(document.documentElement, "clientHeight", "get").mockReturnValue(800);
});
afterEach(() => {
  BOX.h = 300;
});

const view = mountRoot();
const $ = (sel: string) => document.querySelector<HTMLElement>(sel);
const settle = () => act(async () => {
  await new Promise((r) => setTimeout(r, 0));
});
const px = (el: HTMLElement | null, side: "top" | "left") => parseFloat(el!.style[side] || "0") + translated(el!, side);
const translated = (el: HTMLElement, side: "top" | "left") => {
  const m = /translate\((-?[\d.]+)px, (-?[\d.]+)px\)/.exec(el.style.transform);
  return m ? Number(m[side === "left" ? 1 : 2]) : 0;
};

describe("popover", () => {
  it.each([
    ["under a high anchor", { left: 100, top: 100, bottom: 120 }, 124],
    ["above a low anchor with more room above", { left: 100, top: 700, bottom: 720 }, 396],
  ])("goes %s", async (_name, rect, top) => {
    view.render(<Popover rect={rect} onClose={vi.fn()}>x</Popover>);
    await settle();
    expect(px($("[data-popover]"), "top")).toBe(top);
  });

  it("stays inside the window at its right edge", async () => {
    view.render(<Popover rect={{ left: 950, top: 100, bottom: 120 }} onClose={vi.fn()}>x</Popover>);
    await settle();
    expect(px($("[data-popover]"), "left")).toBe(1000 - 200 - 8);
  });

  it("closes on a press outside and on Escape, not on a popover child", async () => {
    const onClose = vi.fn();
    const child = document.createElement("div");
    child.dataset.popoverChild = "";
    document.body.append(child);
    view.render(<Popover rect={{ left: 0, top: 0, bottom: 10 }} onClose={onClose}>x</Popover>);
    await settle();
    act(() => void child.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    act(() => void $("[data-popover]")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
    act(() => void document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
    const behind = vi.fn();
    window.addEventListener("keydown", behind);
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    window.removeEventListener("keydown", behind);
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(behind).not.toHaveBeenCalled();
    child.remove();
  });
});

describe("context menu", () => {
  it("is kept inside the window near its corner", async () => {
    view.render(<ContextMenu x={950} y={780} onClose={vi.fn()}>x</ContextMenu>);
    await settle();
    const box = $("[data-context-menu]");
    expect(px(box, "left")).toBeLessThanOrEqual(1000 - 200 - 4);
    expect(px(box, "top")).toBeLessThanOrEqual(800 - 300);
    expect(box!.style.width).toBe("236px");
  });

  it("runs an item; a disabled item does nothing", async () => {
    const go = vi.fn();
    const off = vi.fn();
    view.render(
      <ContextMenu x={10} y={10} onClose={vi.fn()}>
        <ContextMenuItem label="Да" onClick={go} marker={{ "data-go": "" }} />
        <ContextMenuItem label="Нет" disabled onClick={off} marker={{ "data-off": "" }} />
      </ContextMenu>,
    );
    await settle();
    act(() => $("[data-go]")!.click());
    act(() => $("[data-off]")!.click());
    expect(go).toHaveBeenCalledTimes(1);
    expect(off).not.toHaveBeenCalled();
  });
});

describe("menu popover", () => {
  it("a press on its anchor leaves closing to the anchor; a press elsewhere closes", async () => {
    const anchor = document.createElement("button");
    document.body.append(anchor);
    const onClose = vi.fn();
    view.render(
      <MenuPopover anchor={anchor} onClose={onClose}>
        <MenuItem label="Один" hint="Ctrl+1" onClick={vi.fn()} />
      </MenuPopover>,
    );
    await settle();
    expect($("[data-menu-popover] .qn-menu__hint")!.textContent).toBe("Ctrl+1");
    act(() => void anchor.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
    act(() => void document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
    anchor.remove();
  });
});
