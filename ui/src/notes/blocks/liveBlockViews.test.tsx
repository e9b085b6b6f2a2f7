// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { appStore } from "../../core/store";
import { mountRoot } from "../../testing/mountRoot";
import { CanvasFrameView, REDRAW_MS } from "./CanvasFrameBlock";
import { provideCanvasRender } from "./canvasRender";
import { TaskLinkView } from "./TaskLinkBlock";

const view = mountRoot();
const q = (sel: string) => document.querySelector<HTMLElement>(sel);
const setDoc = (doc: KestrixDocument) => act(() => appStore.setState({ data: doc }));

const canvasTab = (frames: { id: string; name?: string }[]) => ({
  id: "c1",
  name: "",
  type: "canvas",
  content: JSON.stringify({ items: frames.map((f) => ({ ...f, type: "frame", x: 0, y: 0, w: 100, h: 50 })) }),
});

const base = (): KestrixDocument => ({
  ...defaultDocument(),
  tasks: [{ id: "t1", title: "Смонтировать", status: "doing", date: "2026-03-05", tabs: [canvasTab([{ id: "f1", name: "Финал" }])] }],
});

beforeEach(() => setDoc(base()));
afterEach(() => {
  provideCanvasRender(null);
  vi.useRealTimers();
});

describe("task card", () => {
  it.each([
    ["renamed", { title: "Смонтировать v2" }, "Смонтировать v2", "doing"],
    ["closed", { done: true }, "Смонтировать", "done"],
  ])("shows a %s task's new title and status", (_l, patch, title, status) => {
    view.render(<TaskLinkView taskId="t1" editable onPick={() => undefined} />);
    expect(q("[data-task-link-title]")!.textContent).toBe("Смонтировать");
    expect(q("[data-task-link-card]")!.textContent).toContain("5 марта");
    const doc = appStore.getState().data!;
    setDoc({ ...doc, tasks: doc.tasks.map((x) => ({ ...x, ...patch })) });
    expect(q("[data-task-link-title]")!.textContent).toBe(title);
    expect(q("[data-status-chip]")!.getAttribute("data-status-chip")).toBe(status);
  });

  it.each([
    ["a deleted task", "t1", "Задача удалена — выбрать другую"],
    ["no task yet", "", "Выберите задачу…"],
  ])("offers the picker for %s", (_l, id, text) => {
    setDoc({ ...base(), tasks: [] });
    view.render(<TaskLinkView taskId={id} editable onPick={() => undefined} />);
    expect(q("[data-task-link-pick]")!.textContent).toBe(text);
  });
});

describe("canvas frame", () => {
  const refs = { kind: "task", objectId: "t1", tabId: "c1", frameId: "f1" };

  it("shows its caption over an empty picture while the canvas cannot draw", () => {
    vi.useFakeTimers();
    view.render(<CanvasFrameView refs={refs} prefer={null} editable onPick={() => undefined} />);
    act(() => void vi.advanceTimersByTime(REDRAW_MS * 2));
    expect(q("[data-canvas-frame]")!.getAttribute("data-canvas-frame-state")).toBe("waiting");
    expect(q("[data-canvas-frame-caption]")!.textContent).toBe("Кадр с Холста «Смонтировать» · Финал · обновляется сам");
    expect(q("img")).toBeNull();
  });

  it("draws at once, then once 600 ms after the last change, and turns into the picker when the frame is deleted", async () => {
    vi.useFakeTimers();
    const renderItemSvg = vi.fn(async () => "<svg/>");
    provideCanvasRender({ renderItemSvg, itemBounds: () => ({ x: 0, y: 0, w: 100, h: 50 }) });
    URL.createObjectURL ??= () => "blob:x";
    URL.revokeObjectURL ??= () => undefined;
    view.render(<CanvasFrameView refs={refs} prefer={null} editable onPick={() => undefined} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(renderItemSvg).toHaveBeenCalledTimes(1);
    expect(q("[data-canvas-frame]")!.getAttribute("data-canvas-frame-state")).toBe("shown");
    const tab = (frames: { id: string; name?: string }[]) => setDoc({ ...base(), tasks: [{ ...base().tasks[0]!, tabs: [canvasTab(frames)] }] });
    tab([{ id: "f1", name: "Финал" }, { id: "f9" }]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    tab([{ id: "f1", name: "Финал" }, { id: "f8" }]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(REDRAW_MS - 1)));
    expect(renderItemSvg).toHaveBeenCalledTimes(1);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(renderItemSvg).toHaveBeenCalledTimes(2);
    tab([{ id: "f8" }]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(REDRAW_MS)));
    expect(q("[data-canvas-frame-pick]")!.textContent).toBe("Фрейма больше нет — выбрать другой");
  });

  it("offers the picker before a frame is chosen", () => {
    view.render(<CanvasFrameView refs={{ kind: "", objectId: "", tabId: "", frameId: "" }} prefer={null} editable onPick={() => undefined} />);
    expect(q("[data-canvas-frame-pick]")!.textContent).toBe("Выбрать фрейм Холста…");
  });
});
