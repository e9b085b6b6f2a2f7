// @vitest-environment jsdom
// An edit of one task among thousands redraws that task's row, card or bar,
// not every one in view: rows, cards and bars draw only for a changed record.
import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { updateTaskIn } from "../../core/model/taskEdits";
import { fakeStore } from "../../testing/fakeStore";
import { manageBenchDoc } from "../../testing/manageBenchDoc";
import { mountRoot } from "../../testing/mountRoot";
import type { AppStore } from "../../core/store/appStore";
import { ManageArea } from "../ManageArea";

// A table row and a Gantt bar work out their colour, a card its linked items, once per drawing.
const drawn = vi.hoisted(() => ({ n: 0 }));
vi.mock("../rows/TaskMarks", async (real) => {
  const m = await real<typeof import("../rows/TaskMarks")>();
  return {
    ...m,
    taskColour: (...a: Parameters<typeof m.taskColour>) => {
      drawn.n++;
      return m.taskColour(...a);
    },
    linkedItemsSummary: (...a: Parameters<typeof m.linkedItemsSummary>) => {
      drawn.n++;
      return m.linkedItemsSummary(...a);
    },
  };
});

const view = mountRoot();
let store: AppStore;

beforeEach(() => {
  // A laid-out page, so each view draws only what is in view.
  vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(822);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1200);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.dataset.taskId ? 76 : 0;
  });
});
const mount = (tasks: number) => {
  store = fakeStore(manageBenchDoc(tasks));
  view.render(<ManageArea store={store} hidden={false} headSlot={null} frameBusy={false} />);
};
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const edit = (id: string, patch: Record<string, unknown>) => act(() => store.getState().persist(updateTaskIn(store.getState().data!, id, patch)!));

it.each([
  ["view_table", "[data-table-view] [data-task-id]", { status: "doing" }, "[data-status-chip=doing]"],
  ["view_table", "[data-table-view] [data-task-id]", { title: "Правка" }, null],
  ["view_board", "[data-board-view] [data-task-id]", { title: "Правка" }, ".qm-kcard__title"],
  ["view_board", "[data-board-view] [data-task-id]", { status: "doing" }, null],
  ["view_timeline", "[data-timeline-view] [data-gantt-bar]", { title: "Правка" }, ".qm-gantt__title"],
  ["view_timeline", "[data-timeline-view] [data-gantt-bar]", { status: "doing" }, null],
])("%s, marker %s: one edit %j redraws one of its drawn tasks", (viewId, marker, patch, shows) => {
  mount(3000);
  act(() => void window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id: viewId } })));
  const shown = view.host.querySelectorAll<HTMLElement>(marker);
  // Enough drawn that redrawing them all cannot pass for one.
  expect(shown.length).toBeGreaterThan(10);
  const id = shown[3]!.dataset.taskId!;
  drawn.n = 0;
  edit(id, patch);
  expect(drawn.n).toBeGreaterThan(0);
  expect(drawn.n).toBeLessThanOrEqual(2);
  if (shows) {
    const el = view.host.querySelector(`${marker.split(" ")[0]} [data-task-id="${id}"] ${shows}`);
    expect(el?.textContent ?? (el ? "" : null)).not.toBeNull();
    if ("title" in patch) expect(el!.textContent).toContain("Правка");
  }
});

// The generated tasks have no status: all 30 000 wait in the board's first column.
it("in a column of 30 000 cards, edits redraw at most the edited card and leave the column's other cards and counts be", () => {
  mount(30_000);
  act(() => void window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id: "view_board" } })));
  const column = (status: string) => view.host.querySelector<HTMLElement>(`[data-board-column="${status}"]`)!;
  const count = (status: string) => Number(column(status).querySelector(".qm-group__count")!.textContent);
  const drawnIds = (status: string) => [...column(status).querySelectorAll<HTMLElement>("[data-task-id]")].map((el) => el.dataset.taskId!);
  expect(count("todo")).toBe(30_000);
  const before = drawnIds("todo");
  expect(before.length).toBeGreaterThan(10);
  const id = before[3]!;
  const steps: [Record<string, unknown>, number, string[]][] = [
    [{ title: "Правка" }, 30_000, before],
    [{ status: "doing" }, 29_999, before.filter((x) => x !== id)],
    [{ title: "Правка 2" }, 29_999, before.filter((x) => x !== id)],
    [{ status: "todo" }, 30_000, before],
  ];
  for (const [patch, todo, shownIds] of steps) {
    drawn.n = 0;
    edit(id, patch);
    expect(drawn.n, JSON.stringify(patch)).toBeGreaterThan(0);
    expect(drawn.n, JSON.stringify(patch)).toBeLessThanOrEqual(2);
    expect([count("todo"), count("doing")]).toEqual([todo, 30_000 - todo]);
    // A card gone from the view lets the next one in at its end.
    expect(drawnIds("todo").slice(0, shownIds.length)).toEqual(shownIds);
  }
  const card = view.host.querySelector(`[data-board-column="todo"] [data-task-id="${id}"] .qm-kcard__title`);
  expect(card?.textContent).toContain("Правка 2");
}, 60_000);
