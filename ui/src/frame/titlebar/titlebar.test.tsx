// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";

const win = vi.hoisted(() => ({
  minimize: vi.fn(async () => {}),
  maximize: vi.fn(async () => {}),
  unmaximize: vi.fn(async () => {}),
  toggleMaximize: vi.fn(async () => {}),
  close: vi.fn(async () => {}),
  startDragging: vi.fn(async () => {}),
  startResizeDragging: vi.fn(async (_dir: string) => {}),
  setSize: vi.fn(async (_s: unknown) => {}),
  setPosition: vi.fn(async (_p: unknown) => {}),
  setMinSize: vi.fn(async (_s: unknown) => {}),
  setAlwaysOnTop: vi.fn(async (_v: boolean) => {}),
  isMaximized: vi.fn(async () => false),
  outerSize: vi.fn(async () => ({ width: 2400, height: 1600 })),
  outerPosition: vi.fn(async () => ({ x: 200, y: 100 })),
  scaleFactor: vi.fn(async () => 2),
}));
const dblAction = vi.hoisted(() => vi.fn(async (): Promise<string> => "maximize"));
vi.mock("../../core/window", () => win);
vi.mock("../../core/native/shell", () => ({ machineApi: { titlebarDoubleClickAction: dblAction } }));

import { foldAssistant, foldPosition, leaveReferenceMode, enterReferenceMode, resetWindowModes, unfoldAssistant } from "./modes";
import { requestTitleBarHidden } from "./hide";
import { TitleBar } from "./TitleBar";

beforeEach(() => {
  for (const fn of Object.values(win)) fn.mockClear();
  win.isMaximized.mockResolvedValue(false);
});
afterEach(() => {
  resetWindowModes();
});
const view = mountRoot();

async function mount(props: Parameters<typeof TitleBar>[0] = { mac: false }) {
  await view.renderAsync(<TitleBar {...props} />);
}
const button = (label: string) => view.host.querySelector(`button[aria-label="${label}"]`) as HTMLButtonElement;
const bar = () => view.host.querySelector(".qn-titlebar") as HTMLElement;
const press = (el: Element, init: MouseEventInit) => el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, ...init }));

describe("window buttons", () => {
  it.each([
    ["Свернуть", "minimize"],
    ["Развернуть", "toggleMaximize"],
    ["Закрыть", "close"],
  ] as const)("%s calls %s", async (label, op) => {
    await mount();
    await act(async () => button(label).click());
    expect(win[op]).toHaveBeenCalledTimes(1);
  });

  it("closing goes through the root's close request when there is one", async () => {
    const onCloseRequest = vi.fn();
    await mount({ mac: false, onCloseRequest });
    await act(async () => button("Закрыть").click());
    expect([onCloseRequest.mock.calls.length, win.close.mock.calls.length]).toEqual([1, 0]);
  });

  it("the middle button follows the maximized state after a resize", async () => {
    await mount();
    expect(button("Развернуть")).not.toBeNull();
    win.isMaximized.mockResolvedValue(true);
    await act(async () => void window.dispatchEvent(new Event("resize")));
    expect(button("Восстановить")).not.toBeNull();
    // Resize handles go away on a maximized window.
    expect(view.host.querySelector("[data-resize]")).toBeNull();
  });

  it("a failing window call leaves the bar working", async () => {
    win.minimize.mockRejectedValueOnce(new Error("no window"));
    await mount();
    await act(async () => button("Свернуть").click());
    await act(async () => button("Свернуть").click());
    expect(win.minimize).toHaveBeenCalledTimes(2);
  });

  it("has no window buttons on Mac, and the brand leaves room for the system ones", async () => {
    await mount({ mac: true });
    expect(view.host.querySelector("[data-titlebar-buttons]")).toBeNull();
    expect((view.host.querySelector("[data-titlebar-brand]") as HTMLElement).style.paddingLeft).toBe("80px");
  });
});

describe("dragging and double click", () => {
  it("drags only once the pointer has moved 3 px", async () => {
    await mount();
    act(() => void press(bar(), { clientX: 100, clientY: 20, detail: 1 }));
    act(() => void window.dispatchEvent(new MouseEvent("mousemove", { clientX: 101, clientY: 21 })));
    expect(win.startDragging).not.toHaveBeenCalled();
    act(() => void window.dispatchEvent(new MouseEvent("mousemove", { clientX: 102, clientY: 21 })));
    act(() => void window.dispatchEvent(new MouseEvent("mousemove", { clientX: 140, clientY: 21 })));
    expect(win.startDragging).toHaveBeenCalledTimes(1);
  });

  it("a press on a window button does not drag", async () => {
    await mount();
    act(() => void press(button("Свернуть"), { clientX: 5, clientY: 5, detail: 1 }));
    act(() => void window.dispatchEvent(new MouseEvent("mousemove", { clientX: 50, clientY: 50 })));
    expect(win.startDragging).not.toHaveBeenCalled();
  });

  it.each([
    ["maximize", "toggleMaximize"],
    ["minimize", "minimize"],
    ["something else", "toggleMaximize"],
    [new Error("no such command"), "toggleMaximize"],
  ] as const)("a double press with the preference %s calls %s", async (answer, op) => {
    if (answer instanceof Error) dblAction.mockRejectedValueOnce(answer);
    else dblAction.mockResolvedValueOnce(answer);
    await mount();
    await act(async () => void press(bar(), { clientX: 100, clientY: 20, detail: 2 }));
    expect(win[op]).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["North", "n"], ["SouthEast", "se"], ["West", "w"],
  ])("the %s handle starts the system resize", async (dir, cls) => {
    await mount();
    act(() => void press(view.host.querySelector(`.qn-resize__h--${cls}`) as Element, {}));
    expect(win.startResizeDragging).toHaveBeenCalledWith(dir);
  });

  it("is hidden while anyone asks for the whole window", async () => {
    await mount();
    const first = requestTitleBarHidden();
    const second = requestTitleBarHidden();
    await act(async () => first());
    await act(async () => first()); // lowering twice counts once
    expect(bar()).toBeNull();
    await act(async () => second());
    expect(bar()).not.toBeNull();
  });
});

describe("window modes", () => {
  it.each([
    [{ width: 2400, height: 1600 }, { x: 200, y: 100 }, 2, { x: 840, y: 210 }],
    [{ width: 300, height: 600 }, { x: 0, y: 0 }, 1, { x: 0, y: 0 }],
    [{ width: 1000.6, height: 800 }, { x: 10, y: 10 }, 1, { x: 551, y: 170 }],
  ])("folding %j at %j (scale %d) puts the small window at %j", async (size, position, scale, target) => {
    win.outerSize.mockResolvedValueOnce(size);
    win.outerPosition.mockResolvedValueOnce(position);
    win.scaleFactor.mockResolvedValueOnce(scale);
    await foldAssistant();
    expect(win.setSize).toHaveBeenLastCalledWith({ width: 460, height: 640 });
    expect(win.setPosition).toHaveBeenLastCalledWith(target);
    expect(win.setAlwaysOnTop).toHaveBeenLastCalledWith(true);
    await unfoldAssistant();
    expect(win.setAlwaysOnTop).toHaveBeenLastCalledWith(false);
    expect(win.setPosition).toHaveBeenLastCalledWith({ x: position.x / scale, y: position.y / scale });
    expect(win.maximize).toHaveBeenCalledTimes(1);
  });

  it("folding from a window whose right edge is at x = 300 starts the small one at x = 0", () => {
    expect(foldPosition({ width: 300, height: 700 }, { x: 0, y: 0 })).toEqual({ x: 0, y: 60 });
  });

  it("reference mode returns a maximized window maximized", async () => {
    win.isMaximized.mockResolvedValue(true);
    await enterReferenceMode();
    expect(win.unmaximize).toHaveBeenCalledTimes(1);
    expect(win.setMinSize).toHaveBeenLastCalledWith({ width: 220, height: 160 });
    expect(win.setSize).toHaveBeenLastCalledWith({ width: 520, height: 420 });
    await leaveReferenceMode();
    expect(win.maximize).toHaveBeenCalledTimes(1);
    expect(win.setMinSize).toHaveBeenLastCalledWith({ width: 1100, height: 700 });
  });

  it("reference mode returns a normal window to its size and place, and remembers its own size", async () => {
    await enterReferenceMode();
    win.outerSize.mockResolvedValueOnce({ width: 1200, height: 900 }); // the reference size when leaving
    await leaveReferenceMode();
    expect(win.setSize).toHaveBeenLastCalledWith({ width: 1200, height: 800 });
    expect(win.setPosition).toHaveBeenLastCalledWith({ x: 100, y: 50 });
    expect(win.maximize).not.toHaveBeenCalled();
    await enterReferenceMode();
    expect(win.setSize).toHaveBeenLastCalledWith({ width: 600, height: 450 });
  });
});
