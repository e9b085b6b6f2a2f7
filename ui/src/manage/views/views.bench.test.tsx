// @vitest-environment jsdom
// Times two of the planning views on the generated document of 10,000 tasks:
// the week's first render with its all-day band (drawn as in a laid-out page,
// only the lanes near the band's view), and kanban's longest column scrolled a
// view at a time (the time per step and the commits React makes for it).
// Prints the figures; asserts only that each step did its work.
import { act, Profiler } from "react";
import { expect, it, vi } from "vitest";
import { dayKey, weekStartOf } from "../../core/days";
import { benchSize } from "../../testing/benchSize";
import { manageBenchDoc } from "../../testing/manageBenchDoc";
import { mountRoot } from "../../testing/mountRoot";
import { capacityFor, hoursByDay, hoursRange } from "../areaModel";
import { KanbanBoard } from "./KanbanBoard";
import { WeekView } from "./WeekView";

const view = mountRoot();
const TASKS = benchSize(10_000, 500);
const STEPS = 60;
const VIEW_PX = 822;
const CARD_PX = 76;
const noop = () => {};
const median = (xs: number[]): number => [...xs].sort((a, b) => a - b)[xs.length >> 1]!;

it(`renders the week and scrolls kanban on ${TASKS.toLocaleString("en-US")} tasks`, () => {
  const doc = manageBenchDoc(TASKS);
  const cap = capacityFor(doc.settings);
  const now = new Date();
  const hours = hoursByDay(doc.tasks, hoursRange(weekStartOf(now), now), cap);
  // A laid-out page: the band and the column show VIEW_PX, every card is CARD_PX high.
  vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => frames.push(run));
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(VIEW_PX);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.dataset.taskId ? CARD_PX : 0;
  });
  // A column's list starts 30 px below the column's top and moves up as it scrolls.
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const top = this.classList.contains("qm-kanban__cards") ? 30 - (this.parentElement?.scrollTop ?? 0) : 0;
    return new DOMRect(0, top, 200, 0);
  });
  try {
    const weeks: number[] = [];
    for (let round = 0; round < 3; round += 1) {
      view.render(<div />);
      const t0 = performance.now();
      view.render(
        <WeekView weekStart={dayKey(weekStartOf(now))} setWeekStart={noop} tasks={doc.tasks} projects={doc.projects} capacityOf={cap} hoursByDay={hours} openClicks={2} selTaskId={null}
          onOpen={noop} onSelectTask={noop} onAdd={noop} onMove={noop} onSchedule={noop} onCtx={noop} onCapCtx={noop} onView={noop} onQuickTask={noop}
          onCreateTimed={noop} onUpdateTimed={noop} onSlotEdit={noop} onAttachFiles={noop} />,
      );
      weeks.push(performance.now() - t0);
    }
    const bars = view.host.querySelectorAll("[data-allday]").length;
    const blocks = view.host.querySelectorAll(".qm-grid__block").length;
    expect(bars).toBeGreaterThan(0);

    let commits = 0;
    view.render(<div />);
    view.render(
      <Profiler id="board" onRender={() => (commits += 1)}>
        <KanbanBoard data={doc} tasks={doc.tasks} projects={doc.projects} filterProject={null} capacityOf={cap} selectedId={null} openClicks={2}
          onOpen={noop} onSelectTask={noop} onCtx={noop} onSetStatus={noop} onAdd={noop} onToggle={noop} onOpenRel={noop} onVisibleIds={noop} onAttachFiles={noop} />
      </Profiler>,
    );
    const col = [...view.host.querySelectorAll<HTMLElement>("[data-board-scroll]")].sort((a, b) => b.querySelectorAll("[data-task-id]").length - a.querySelectorAll("[data-task-id]").length)[0]!;
    const cards = Number(col.querySelector(".qm-group__count")!.textContent);
    const steps: number[] = [];
    commits = 0;
    for (let i = 0; i < STEPS; i += 1) {
      const t0 = performance.now();
      act(() => {
        col.scrollTop += VIEW_PX;
        col.dispatchEvent(new Event("scroll"));
        frames.splice(0).forEach((run) => run(0));
      });
      steps.push(performance.now() - t0);
    }
    expect(col.querySelector("[data-task-id]")).not.toBeNull();
    console.log(
      `planning views, ${TASKS} tasks — the week's first render median ${median(weeks).toFixed(0)} ms (${bars} all-day bars drawn, ${blocks} blocks); ` +
        `kanban's longest column (${cards} cards) a view down per step: median ${median(steps).toFixed(1)} ms, ${(commits / STEPS).toFixed(1)} commits a step`,
    );
  } finally {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  }
}, 120_000);
