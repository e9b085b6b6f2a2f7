import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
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

  it("says everything is laid out when nothing is undated and offers the planner when given", () => {
    const onAutoPlan = vi.fn();
    view.render(<WeekView {...props([], { onAutoPlan })} />);
    expect(view.host.querySelector("[data-week-unplanned]")!.textContent).toContain("Всё разложено по дням.");
    act(() => view.host.querySelector<HTMLElement>("[data-week-autoplan]")!.click());
    expect(onAutoPlan).toHaveBeenCalled();
  });
});
