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
  store = fakeStore(manageBenchDoc(3000));
  view.render(<ManageArea store={store} hidden={false} headSlot={null} frameBusy={false} />);
});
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
