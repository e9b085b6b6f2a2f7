// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { minuteTop } from "./timeGridModel";
import { WeekView, type WeekViewProps } from "./WeekView";

const view = mountRoot();
const WED = "2026-04-01";

const props = (tasks: Rec[], over: Partial<WeekViewProps> = {}): WeekViewProps => ({
  weekStart: "2026-03-30",
  setWeekStart: vi.fn(),
  tasks,
  projects: [{ id: "p", name: "Сайт", color: "#3366ff" }],
  capacityOf: (day) => (day === "2026-04-04" || day === "2026-04-05" ? 0 : day === "2026-03-31" ? 6 : 8),
  hoursByDay: { "2026-03-31": 7.5, "2026-04-04": 2 },
  openClicks: 2,
  selTaskId: null,
  onOpen: vi.fn(),
  onSelectTask: vi.fn(),
  onAdd: vi.fn(),
  onMove: vi.fn(),
  onSchedule: vi.fn(),
  onCtx: vi.fn(),
  onCapCtx: vi.fn(),
  onView: vi.fn(),
  onQuickTask: vi.fn(),
  onCreateTimed: vi.fn(),
  onUpdateTimed: vi.fn(),
  onSlotEdit: vi.fn(),
  onAttachFiles: vi.fn(),
  ...over,
});

function drop(target: Element, data: Record<string, string>) {
  for (const type of ["dragover", "drop"]) {
    const event = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { types: Object.keys(data), getData: (k: string) => data[k] ?? "" } });
    act(() => {
      target.dispatchEvent(event);
    });
  }
}

const cell = (day: string) => view.host.querySelector(`[data-week-add="${day}"]`)!.parentElement!;

describe("week view", () => {
  const tasks: Rec[] = [
    { id: "u", title: "Смета", projectId: "p", estimate: 1.5 },
    { id: "b", title: "Звонок", date: "2026-03-30" },
    { id: "g", title: "Созвон", date: "2026-03-31", startMin: 600, endMin: 660 },
  ];

  it("shows the title, the summary, the day loads, the band, the grid and the undated list", () => {
    view.render(<WeekView {...props(tasks)} />);
    expect(view.host.querySelector("h2")!.textContent).toBe("30 марта — 5 апреля");
    expect(view.host.querySelector("[data-week-summary]")!.textContent).toBe("2 задачи · 9ч 30м из 38ч");
    const load = (day: string) => view.host.querySelector(`[data-week-day="${day}"] button`)!;
    expect([load("2026-03-31").textContent, load("2026-04-04").textContent, load(WED).textContent]).toEqual(["7ч 30м", "вых", "—"]);
    expect(load("2026-03-31").className).toContain("--over");
    expect(view.host.querySelector("[data-allday=b]")!.textContent).toBe("Звонок");
    expect(view.host.querySelector("[data-allday=g]")).toBeNull();
    expect(view.host.querySelector('[data-grid-day="2026-03-31"] [data-block]')!.textContent).toContain("10:00 – 11:00");
    expect(view.host.querySelector("[data-unplanned=u]")!.textContent).toBe("СметаСайт1ч 30м");
    expect(view.host.querySelector("[data-week-autoplan]")).toBeNull();
  });

  it("schedules an undated card dropped on Wednesday and moves a bar from its day", () => {
    const p = props(tasks);
    view.render(<WeekView {...p} />);
    drop(cell(WED), { taskId: "u" });
    expect(p.onSchedule).toHaveBeenCalledWith("u", WED);
    drop(cell("2026-04-03"), { taskId: "b", taskDs: "2026-03-30" });
    expect(p.onMove).toHaveBeenCalledWith("b", "2026-04-03", "2026-03-30");
  });

  it("moves a card no longer undated like a bar without a source day", () => {
    const p = props(tasks.filter((x) => x.id !== "u"));
    view.render(<WeekView {...p} />);
    drop(cell(WED), { taskId: "u" });
    expect(p.onSchedule).not.toHaveBeenCalled();
    expect(p.onMove).toHaveBeenCalledWith("u", WED, null);
  });

  it("selects on a click and opens on a double click, or opens at once with one click set", () => {
    const p = props(tasks);
    view.render(<WeekView {...p} />);
    const card = view.host.querySelector<HTMLElement>("[data-unplanned=u]")!;
    act(() => card.click());
    expect([p.onSelectTask, p.onOpen].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([1, 0]);
    act(() => {
      card.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    });
    expect(p.onOpen).toHaveBeenCalledWith("u");
    const one = props(tasks, { openClicks: 1 });
    view.render(<WeekView {...one} />);
    act(() => view.host.querySelector<HTMLElement>("[data-allday=b]")!.click());
    expect(one.onOpen).toHaveBeenCalledWith("b");
  });

  it("draws only the band's lanes near its view, each bar in the lane it has with all drawn, and the lanes scrolled to", () => {
    // Forty daily untimed tasks: forty lanes of seven one-day bars; the band shows five lanes.
    const daily = Array.from({ length: 40 }, (_, i) => ({ id: `d${i}`, title: `d${i}`, date: "2026-03-01", repeat: { freq: "daily", days: [] } }));
    const rows = () =>
      new Map([...view.host.querySelectorAll<HTMLElement>("[data-allday]")].map((bar) => [`${bar.dataset.allday}@${bar.style.gridColumn}`, Number(bar.style.gridRow)]));
    view.render(<WeekView {...props(daily)} />);
    const all = rows();
    expect(all.size).toBe(280);
    const band = () => view.host.querySelector<HTMLElement>("[data-week-allday]")!;
    expect(band().style.gridTemplateRows).toBe("repeat(40, 24px)");

    vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => frames.push(run));
    const spy = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(5 * 26);
    try {
      view.render(<div />);
      view.render(<WeekView {...props(daily)} />);
      const lanesOf = (m: Map<string, number>) => [...new Set(m.values())].sort((a, b) => a - b);
      const top = rows();
      expect(lanesOf(top)).toEqual(Array.from({ length: 16 }, (_, i) => i + 1));
      for (const [key, row] of top) expect(row).toBe(all.get(key));
      expect(band().style.gridTemplateRows).toBe("repeat(40, 24px)");

      act(() => {
        band().scrollTop = 30 * 26;
        band().dispatchEvent(new Event("scroll"));
        frames.splice(0).forEach((run) => run(0));
      });
      const end = rows();
      expect(lanesOf(end)).toEqual(Array.from({ length: 24 }, (_, i) => i + 17));
      for (const [key, row] of end) expect(row).toBe(all.get(key));
    } finally {
      spy.mockRestore();
      vi.unstubAllGlobals();
    }
  });

  it("says everything is laid out when nothing is undated and offers the planner when given", () => {
    const onAutoPlan = vi.fn();
    view.render(<WeekView {...props([], { onAutoPlan })} />);
    expect(view.host.querySelector("[data-week-unplanned]")!.textContent).toContain("Всё разложено по дням.");
    act(() => view.host.querySelector<HTMLElement>("[data-week-autoplan]")!.click());
    expect(onAutoPlan).toHaveBeenCalled();
  });
});

// The grid laid out as 100 px day columns after the 52 px gutter.
const COL = 100;
const x = (col: number) => 52 + col * COL + 20;
describe("time grid gestures", () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains("qm-grid__block")) {
        const col = Array.from(this.closest("[data-grid-day]")!.parentElement!.querySelectorAll("[data-grid-day]")).indexOf(this.closest("[data-grid-day]")!);
        return new DOMRect(52 + col * COL, parseFloat(this.style.top), COL, parseFloat(this.style.height));
      }
      return new DOMRect(0, 0, 52 + 7 * COL, minuteTop(1380));
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const mouse = (type: string, target: Element, col: number, minute: number, init: MouseEventInit = {}) =>
    act(() => {
      target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX: x(col), clientY: minuteTop(minute), ...init }));
    });
  const grid = () => view.host.querySelector(".qm-grid__inner")!;
  const block = (slot: string) => view.host.querySelector(`[data-slot="${slot}"]`)!;

  it("draws a range from 10:07 that never gets shorter than ten minutes", () => {
    const p = props([]);
    view.render(<WeekView {...p} />);
    mouse("mousedown", grid(), 2, 607);
    mouse("mousemove", grid(), 2, 540);
    expect(view.host.querySelector(".qm-grid__preview")!.textContent).toBe("10:10–10:20");
    mouse("mouseup", grid(), 2, 540);
    expect(p.onCreateTimed).toHaveBeenCalledWith(WED, 610, 620, expect.any(DOMRect));
    mouse("mousedown", grid(), 3, 700);
    mouse("mouseup", grid(), 3, 700);
    expect(p.onCreateTimed).toHaveBeenCalledTimes(1);
  });

  const slotted: Rec = { id: "s", title: "Монтаж", date: "2026-03-30", slots: [{ id: "s1", date: "2026-03-30", startMin: 600, endMin: 660 }] };

  it("copies a slot Alt-dragged from Monday 10:00 to Tuesday 14:00 and moves it without Alt", () => {
    const p = props([slotted]);
    view.render(<WeekView {...p} />);
    mouse("mousedown", block("s1"), 0, 620);
    mouse("mousemove", grid(), 1, 860);
    mouse("mouseup", grid(), 1, 860, { altKey: true });
    const [id, patch, label] = (p.onSlotEdit as ReturnType<typeof vi.fn>).mock.calls[0]!;
    expect([id, label]).toEqual(["s", "ещё один отрезок"]);
    expect((patch.slots as Rec[]).map((s) => [s.id === "s1", s.date, s.startMin, s.endMin])).toEqual([
      [true, "2026-03-30", 600, 660],
      [false, "2026-03-31", 840, 900],
    ]);
    mouse("mousedown", block("s1"), 0, 620);
    mouse("mousemove", grid(), 1, 860);
    act(() => {
      grid().dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body }));
    });
    expect((p.onSlotEdit as ReturnType<typeof vi.fn>).mock.calls[1]![2]).toBe("перенос отрезка");
  });

  it("attaches files dropped from the system on a block", () => {
    const p = props([slotted]);
    view.render(<WeekView {...p} />);
    const file = new File(["x"], "smeta.pdf");
    const event = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { types: ["Files"], files: [file], getData: () => "" } });
    act(() => {
      block("s1").dispatchEvent(event);
    });
    expect(p.onAttachFiles).toHaveBeenCalledWith("s", [file]);
    expect(p.onSchedule).not.toHaveBeenCalled();
  });

  it("stretches the bottom edge of a slot", () => {
    const p = props([slotted]);
    view.render(<WeekView {...p} />);
    mouse("mousedown", block("s1"), 0, 658);
    mouse("mousemove", grid(), 0, 700);
    mouse("mouseup", grid(), 0, 700);
    const [, patch, label] = (p.onSlotEdit as ReturnType<typeof vi.fn>).mock.calls[0]!;
    expect([label, patch.estimate, (patch.slots as Rec[])[0]!.endMin]).toEqual(["растягивание отрезка", 1.7, 700]);
  });

  it("cuts a slot with the blade switched on by B, and B typed in a field does nothing", () => {
    const p = props([{ ...slotted, slots: [{ id: "s1", date: "2026-03-30", startMin: 660, endMin: 780 }] }]);
    view.render(<WeekView {...p} />);
    const input = document.createElement("input");
    view.host.append(input);
    act(() => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "b", code: "KeyB", bubbles: true }));
    });
    expect(view.host.querySelector("[data-week-blade]")).toBeNull();
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "b", code: "KeyB" }));
    });
    expect(view.host.querySelector("[data-week-blade]")).not.toBeNull();
    mouse("mousedown", block("s1"), 0, 660);
    expect(p.onSlotEdit).not.toHaveBeenCalled();
    mouse("mousedown", block("s1"), 0, 720);
    const [, patch, label] = (p.onSlotEdit as ReturnType<typeof vi.fn>).mock.calls[0]!;
    expect([label, (patch.slots as Rec[]).map((s) => [s.startMin, s.endMin])]).toEqual([
      "разрез отрезка",
      [
        [660, 720],
        [720, 780],
      ],
    ]);
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    expect(view.host.querySelector("[data-week-blade]")).toBeNull();
  });

  it("draws a long undated list a page at a time, the next when its end nears the view", () => {
    const observers: { fire(near: boolean): void; target: Element | null }[] = [];
    class Watch {
      target: Element | null = null;
      constructor(private readonly seen: (entries: { isIntersecting: boolean }[]) => void) {
        observers.push(this);
      }
      observe(el: Element) {
        this.target = el;
      }
      disconnect() {
        this.target = null;
      }
      fire(near: boolean) {
        this.seen([{ isIntersecting: near }]);
      }
    }
    vi.stubGlobal("IntersectionObserver", Watch);
    const many = Array.from({ length: 300 }, (_, i) => ({ id: `u${i}`, title: `Без даты ${i}` }));
    const p = props(many);
    view.render(<WeekView {...p} />);
    const drawn = () => view.host.querySelectorAll("[data-unplanned]").length;
    expect(drawn()).toBe(60);
    expect(view.host.querySelector("[data-week-unplanned] h3")!.textContent).toContain("300");
    const live = () => observers.find((o) => o.target !== null)!;
    act(() => live().fire(false));
    expect(drawn()).toBe(60);
    act(() => live().fire(true));
    expect(drawn()).toBe(260);
    act(() => live().fire(true));
    expect(drawn()).toBe(300);
    expect(observers.every((o) => o.target === null)).toBe(true);
    // A card not drawn yet still counts as undated when it is dropped on a day.
    view.render(<WeekView {...p} />);
    drop(cell(WED), { taskId: "u299" });
    expect(p.onSchedule).toHaveBeenCalledWith("u299", WED);
  });
});
