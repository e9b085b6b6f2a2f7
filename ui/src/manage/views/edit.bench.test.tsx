// @vitest-environment jsdom
// Times one edit of one task (a title, then a status) in the manage area on
// the generated document of 30,000 tasks while the table, kanban or Gantt is
// shown: from the store's change until React has drawn it.
// Prints the figures; asserts only that each edit showed.
import { act } from "react";
import { expect, it, vi } from "vitest";
import { benchSize } from "../../testing/benchSize";
import { manageBenchDoc } from "../../testing/manageBenchDoc";
import { fakeStore } from "../../testing/fakeStore";
import { mountRoot } from "../../testing/mountRoot";
import { updateTaskIn } from "../../core/model/taskEdits";
import { ManageArea } from "../ManageArea";

const view = mountRoot();

// A laid-out page: views are 822 px tall and 1200 wide, a card 76 px; the views draw only what is in view.
const layOut = () => {
  vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(822);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1200);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.dataset.taskId ? 76 : 0;
  });
};
const TASKS = benchSize(30_000, 500);
const ROUNDS = 7;
const median = (xs: number[]): number => [...xs].sort((a, b) => a - b)[xs.length >> 1]!;

const VIEWS = [
  ["view_table", "[data-table-view] [data-task-id]"],
  ["view_board", "[data-board-view] [data-task-id]"],
  ["view_timeline", "[data-timeline-view] [data-gantt-bar]"],
] as const;

it(`redraws one edit among ${TASKS.toLocaleString("en-US")} tasks`, () => {
  layOut();
  const store = fakeStore(manageBenchDoc(TASKS));
  view.render(<ManageArea store={store} hidden={false} headSlot={null} frameBusy={false} />);
  const edit = (id: string, patch: Record<string, unknown>): number => {
    const t0 = performance.now();
    act(() => store.getState().persist(updateTaskIn(store.getState().data!, id, patch)!));
    return performance.now() - t0;
  };
  const lines: string[] = [];
  for (const [id, marker] of VIEWS) {
    act(() => void window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id } })));
    const shown = view.host.querySelector<HTMLElement>(marker);
    expect(shown).not.toBeNull();
    const taskId = shown!.closest<HTMLElement>("[data-task-id]")?.dataset.taskId ?? shown!.dataset.taskId!;
    const titles: number[] = [];
    const statuses: number[] = [];
    for (let i = 0; i < ROUNDS; i += 1) {
      titles.push(edit(taskId, { title: `Правка ${i}` }));
      statuses.push(edit(taskId, { status: i % 2 ? "todo" : "doing" }));
    }
    // The table may sort the renamed row out of its window; the store has it either way.
    expect(store.getState().data!.tasks.find((x) => x.id === taskId)!.title).toBe(`Правка ${ROUNDS - 1}`);
    expect(view.host.querySelector(marker)).not.toBeNull();
    lines.push(`${id}: title ${median(titles).toFixed(1)} ms (worst ${Math.max(...titles).toFixed(1)}), status ${median(statuses).toFixed(1)} ms (worst ${Math.max(...statuses).toFixed(1)})`);
  }
  console.log(`one edit among ${TASKS} tasks, store change to drawn — ${lines.join("; ")}`);
}, 300_000);
