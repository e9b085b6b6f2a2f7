// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { TaskWindow, type TaskWindowProps } from "./TaskWindow";

const view = mountRoot();
const $ = (sel: string) => view.host.ownerDocument.querySelector<HTMLElement>(sel);
const escape = (target: EventTarget = window) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  });

function mount(task: Rec, over: Partial<TaskWindowProps> = {}) {
  const props: TaskWindowProps = {
    task,
    projects: [],
    people: [],
    onClose: vi.fn(),
    onChange: vi.fn(),
    onDelete: vi.fn(),
    onToggle: vi.fn(),
    pomo: null,
    now: 0,
    pomoDefaults: { work: 30, brk: 5 },
    onStartPomo: vi.fn(),
    onStopPomo: vi.fn(),
    inputs: [],
    outputs: [],
    onOpenInput: vi.fn(),
    openMenu: vi.fn(),
    clip: null,
    onCopyTab: vi.fn(),
    onPasteTab: vi.fn(),
    ...over,
  };
  view.render(<TaskWindow {...props} />);
  return props;
}

const TASK = { id: "t", title: "Монтаж", date: "2026-07-08", estimate: 1, slots: [{ id: "s", date: "2026-07-08", endDate: null, startMin: null, endMin: null }] };

describe("task window", () => {
  it("Готово closes and leaves the task open; the backdrop closes except in full screen, where Escape leaves full screen first", () => {
    const p = mount(TASK);
    act(() => $("[data-window-done]")!.click());
    expect(p.onClose).toHaveBeenCalledTimes(1);
    expect(p.onToggle).not.toHaveBeenCalled();
    act(() => $("[data-window-full-toggle]")!.click());
    expect($("[data-object-window]")?.dataset.windowFull).toBe("true");
    act(() => $("[data-window-backdrop]")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(p.onClose).toHaveBeenCalledTimes(1);
    escape();
    expect($("[data-object-window]")?.dataset.windowFull).toBe("false");
    expect(p.onClose).toHaveBeenCalledTimes(1);
    act(() => $("[data-window-backdrop]")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(p.onClose).toHaveBeenCalledTimes(2);
  });

  it("Escape in the title only leaves the field", () => {
    const p = mount(TASK);
    const title = $("[data-window-title]") as HTMLInputElement;
    act(() => title.focus());
    escape(title);
    expect(document.activeElement).not.toBe(title);
    expect(p.onClose).not.toHaveBeenCalled();
    escape();
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it("done on an open task ticks it; another status reopens", () => {
    const p = mount(TASK);
    act(() => $("[data-prop=status] [data-status=done]")!.click());
    expect(p.onToggle).toHaveBeenCalledTimes(1);
    mount({ ...TASK, done: true, doneAt: "x" }, { onChange: p.onChange });
    act(() => $("[data-prop=status] [data-status=todo]")!.click());
    expect(p.onChange).toHaveBeenLastCalledWith({ status: "todo", done: false, doneAt: null });
  });

  it("shows the running pomodoro's home stretch, and the start form is locked while another task runs", () => {
    const pomo = { taskId: "t", phase: "work" as const, workMin: 25, breakMin: 5, endsAt: 50_000 };
    mount(TASK, { pomo, now: 0 });
    expect($("[data-pomo-running]")?.textContent).toContain("финишная прямая!");
    expect($("[data-pomo-running]")?.textContent).toContain("0:50");
    mount(TASK, { pomo: { ...pomo, taskId: "other" } });
    expect(($("[data-pomo-start]") as HTMLButtonElement).disabled).toBe(true);
    expect(view.host.ownerDocument.body.textContent).toContain("таймер уже идёт по другой задаче");
  });

  it("lists the people by name for the assignee and a disabled hint without any", () => {
    mount(TASK, { people: [{ id: "b", name: "Борис" }, { id: "a", name: "" }] });
    const names = [...view.host.ownerDocument.querySelectorAll("[data-assignee-select] option")].map((o) => o.textContent);
    expect(names).toEqual(["—", "Без имени", "Борис"]);
    mount(TASK);
    const empty = view.host.ownerDocument.querySelector("[data-assignee-select] option[disabled]");
    expect(empty?.textContent).toBe("добавьте их в Настройках");
  });
});

describe("task window menus", () => {
  it("leaves an Escape to an open menu", () => {
    const p = mount(TASK);
    const menu = document.createElement("div");
    menu.setAttribute("data-area-menu", "");
    document.body.append(menu);
    try {
      escape();
      expect(p.onClose).not.toHaveBeenCalled();
    } finally {
      menu.remove();
    }
    escape();
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });
});
