// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Rec } from "../../core/model/types";
import { patchUiPrefs, resetUiPrefsForTests } from "../../core/settings/ui";
import { mountRoot } from "../../testing/mountRoot";
import { TimelineView, type TimelineViewProps } from "./TimelineView";

const view = mountRoot();
// April 2026 is 30 days over the 1000 px the chart takes at zoom 1.
const DAY_PX = 1000 / 30;
const x = (day: number) => day * DAY_PX + DAY_PX / 2;

const props = (tasks: Rec[], over: Partial<TimelineViewProps> = {}): TimelineViewProps => ({
  cursor: new Date(2026, 3, 10),
  setCursor: vi.fn(),
  tasks,
  projects: [],
  capacityOf: () => 6,
  openClicks: 2,
  onOpen: vi.fn(),
  onSelectTask: vi.fn(),
  onCtx: vi.fn(),
  onUpdate: vi.fn(),
  onCreate: vi.fn(),
  onPickProject: vi.fn(),
  ...over,
});

const pointer = (target: EventTarget, type: string, clientX: number) =>
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX, clientY: 100, button: 0 }));
  });

describe("timeline view", () => {
  afterEach(() => {
    resetUiPrefsForTests();
    window.innerHeight = 768;
  });

  it("runs down to the window's bottom unless a height is stored, and never below 200 px", () => {
    const height = () => Number(view.host.querySelector("[data-gantt-height]")!.getAttribute("data-gantt-height"));
    view.render(<TimelineView {...props([])} />);
    expect(height()).toBe(768 - 56);
    act(() => {
      window.innerHeight = 220;
      window.dispatchEvent(new Event("resize"));
    });
    expect(height()).toBe(200);
    patchUiPrefs({ ganttH: 300 });
    view.render(<TimelineView key="again" {...props([])} />);
    expect(height()).toBe(300);
  });

  it("moves a bar two days later with its per-day keys", () => {
    const task = { id: "t", title: "Съёмка", date: "2026-04-06", endDate: "2026-04-08", perDay: { "2026-04-06": { done: true } } };
    const p = props([task]);
    view.render(<TimelineView {...p} />);
    const bar = view.host.querySelector("[data-gantt-bar]")!;
    expect(bar.getAttribute("data-gantt-bar")).toBe("5:7");
    pointer(bar, "pointerdown", x(6));
    pointer(window, "pointermove", x(8));
    expect(view.host.querySelector("[data-gantt-bar]")!.getAttribute("data-gantt-bar")).toBe("7:9");
    pointer(window, "pointerup", x(8));
    expect(p.onUpdate).toHaveBeenCalledWith("t", expect.objectContaining({ date: "2026-04-08", endDate: "2026-04-10", deadline: "2026-04-10", perDay: { "2026-04-08": { done: true } } }));
  });

  it("creates a one-day task on a plain click of empty space and a range on a drag", () => {
    const p = props([]);
    view.render(<TimelineView {...p} />);
    const chart = view.host.querySelector("[data-gantt-chart]")!;
    pointer(chart, "pointerdown", x(3));
    pointer(window, "pointerup", x(3));
    expect(p.onCreate).toHaveBeenLastCalledWith("2026-04-04", "2026-04-04");
    pointer(chart, "pointerdown", x(9));
    pointer(window, "pointermove", x(6));
    pointer(window, "pointerup", x(6));
    expect(p.onCreate).toHaveBeenLastCalledWith("2026-04-07", "2026-04-10");
  });

  it("opens a bar on a second click within 400 ms and selects it on the first", () => {
    const p = props([{ id: "t", title: "a", date: "2026-04-02" }]);
    view.render(<TimelineView {...p} />);
    const bar = view.host.querySelector("[data-gantt-bar]")!;
    pointer(bar, "pointerdown", x(1));
    pointer(window, "pointerup", x(1));
    expect(p.onSelectTask).toHaveBeenCalledWith("t");
    expect(p.onOpen).not.toHaveBeenCalled();
    pointer(bar, "pointerdown", x(1));
    pointer(window, "pointerup", x(1));
    expect(p.onOpen).toHaveBeenCalledWith("t");
  });

  it("draws the bars of the lanes in view, follows a scroll, and keeps a lifted bar drawn wherever it goes", () => {
    // One day of 200 tasks: a lane each, far taller than the chart.
    const tasks = Array.from({ length: 200 }, (_, i) => ({ id: `t${i}`, title: `t${i}`, date: "2026-04-06" }));
    view.render(<TimelineView {...props(tasks)} />);
    const scroller = view.host.querySelector<HTMLElement>("[data-gantt-height]")!;
    const bar = (id: string) => view.host.querySelector(`[data-gantt-bar][data-task-id=${id}]`);
    const drawn = () => view.host.querySelectorAll("[data-gantt-bar]").length;
    expect(bar("t0")).not.toBeNull();
    expect(bar("t150")).toBeNull();
    expect(drawn()).toBeLessThan(60);
    const scrollTo = (top: number) =>
      act(() => {
        Object.defineProperty(scroller, "scrollTop", { configurable: true, value: top });
        scroller.dispatchEvent(new Event("scroll"));
      });
    pointer(bar("t0")!, "pointerdown", x(5));
    pointer(window, "pointermove", x(7));
    scrollTo(150 * 40);
    expect(bar("t150")).not.toBeNull();
    expect(bar("t1")).toBeNull();
    // The lifted bar, scrolled far out of view, still follows the pointer.
    expect(bar("t0")!.getAttribute("data-gantt-bar")).toBe("7:7");
    pointer(window, "pointerup", x(7));
    expect(bar("t0")).toBeNull();
  });
});
