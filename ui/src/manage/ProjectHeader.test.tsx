// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import { headerTabs, ProjectHeader, projectStatsLine, type ProjectHeaderProps } from "./ProjectHeader";
import { PomodoroBadge } from "./PomodoroBadge";

const view = mountRoot();
const $ = (sel: string) => view.host.ownerDocument.querySelector<HTMLElement>(sel);

const props = (over: Partial<ProjectHeaderProps> = {}): ProjectHeaderProps => ({
  project: { id: "p", name: "Клип", color: "#5FB3A1" },
  parent: null,
  stats: { total: 1, done: 0 },
  seg: "board",
  onSeg: vi.fn(),
  viewOn: {},
  onToggleView: vi.fn(),
  onViewsSettings: vi.fn(),
  onMenu: vi.fn(),
  onClear: vi.fn(),
  onAddTask: vi.fn(),
  tools: [],
  ...over,
});

describe("project header", () => {
  it.each([
    [{ total: 1, done: 0 }, null, "1 задача · 0 готово", false],
    [{ total: 22, done: 3 }, null, "22 задачи · 3 готово", false],
    [{ total: 5, done: 5 }, "2026-08-04", "5 задач · 5 готово · дедлайн 4 авг", true],
    [{ total: 5, done: 5 }, "2026-08-05", "5 задач · 5 готово · дедлайн 5 авг", false],
  ])("%j with deadline %s reads %j (late %s) on 5 August", (stats, deadline, text, late) => {
    expect(projectStatsLine(stats, deadline, "2026-08-05")).toEqual({ text, late });
  });

  it("shows an optional view only when switched on or open", () => {
    expect(headerTabs("board", {})).toEqual(["board", "list", "graph"]);
    expect(headerTabs("table", { timeline: true })).toEqual(["board", "list", "graph", "timeline", "table"]);
  });

  it("a direction shows its dot and no way back; a sub-project the way back and no dot", () => {
    view.render(<ProjectHeader {...props()} />);
    expect([$("[data-proj-dot]") !== null, view.host.textContent?.includes("›")]).toEqual([true, false]);
    const onClear = vi.fn();
    view.render(<ProjectHeader {...props({ parent: { id: "d", name: "Студия" }, onClear, seg: "table" })} />);
    expect($("[data-proj-dot]")).toBeNull();
    act(() => view.host.querySelector<HTMLElement>(".qm-projhead__title button")!.click());
    expect(onClear).toHaveBeenCalledWith("d");
    expect($("[data-proj-seg=table]")?.getAttribute("aria-pressed")).toBe("true");
  });
});

describe("pomodoro badge", () => {
  it("shows 0:00 once the phase is over, and for a gone task only stop and reset", () => {
    const pomo = { taskId: "gone", phase: "work" as const, workMin: 25, breakMin: 5, endsAt: 1000 };
    let open = false;
    const render = () =>
      view.render(
        <PomodoroBadge pomo={pomo} task={null} now={5000} open={open} setOpen={(o) => { open = o; render(); }} onOpenTask={vi.fn()} onStop={vi.fn()} onReset={vi.fn()} />,
      );
    render();
    expect($("[data-pomo-badge]")?.textContent).toContain("0:00");
    expect($("[data-pomo-badge]")?.textContent).toContain("задачи больше нет");
    act(() => $("[data-pomo-badge]")!.click());
    expect([...view.host.ownerDocument.querySelectorAll("[data-pomo-menu-item]")].map((e) => e.getAttribute("data-pomo-menu-item"))).toEqual(["stop", "reset"]);
  });
});
