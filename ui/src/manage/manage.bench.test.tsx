// @vitest-environment jsdom
// Times the manage area on a generated document of 10,000 tasks (repeating,
// multi-day, with slots): the mount to the first today view, the rebuild of
// the planned hours, the repaint after a tick, and a change of the project
// filter. Prints the figures; asserts only that each step did its work.
import { act } from "react";
import { expect, it } from "vitest";
import { todayKey, weekStartOf } from "../core/days";
import type { KestrixDocument } from "../core/model/types";
import { benchSize } from "../testing/benchSize";
import { manageBenchDoc } from "../testing/manageBenchDoc";
import { fakeStore } from "../testing/fakeStore";
import { mountRoot } from "../testing/mountRoot";
import { capacityFor, hoursByDay, hoursRange, sideCounts } from "./areaModel";
import { todayModel } from "./todayModel";
import { ManageArea } from "./ManageArea";

const view = mountRoot();
const TASKS = benchSize(10_000, 500);
const generated = () => manageBenchDoc(TASKS);

const time = (run: () => void): number => {
  const t0 = performance.now();
  run();
  return performance.now() - t0;
};

it(`mounts, rebuilds, repaints and refilters ${TASKS.toLocaleString("en-US")} tasks`, () => {
  const doc = generated();
  const store = fakeStore(doc);
  const mount = time(() => view.render(<ManageArea store={store} hidden={false} headSlot={null} frameBusy={false} />));
  expect(view.host.querySelector("[data-today-view]")).not.toBeNull();

  const now = new Date();
  const cap = capacityFor(doc.settings);
  let hours: Record<string, number> = {};
  // Copies of the records: nothing is kept for them yet, so this is the whole walk.
  const copies = doc.tasks.map((x) => ({ ...x }));
  const rebuild = time(() => {
    hours = hoursByDay(copies, hoursRange(weekStartOf(now), now), cap);
  });
  expect(Object.keys(hours).length).toBeGreaterThan(30);

  const sumsOf = (d: KestrixDocument) => {
    todayModel(d.tasks, todayKey(), cap, hours);
    sideCounts(d.tasks, cap);
    hoursByDay(d.tasks, hoursRange(weekStartOf(now), now), cap);
  };
  // A row of today's own group: ticked, it stays listed, so it can be ticked again.
  const first = view.host.querySelector<HTMLElement>('[data-today-group="timed"] [data-task-id]')!;
  const id = first.dataset.taskId!;
  const check = () => view.host.querySelector<HTMLElement>(`[data-today-view] [data-task-id="${id}"] [data-task-check]`)!;
  // The first tick also builds what later ticks reuse; the figure is the median of the next ones.
  act(() => check().click());
  const ticks: number[] = [];
  for (let i = 0; i < 6; i += 1) {
    const box = check();
    ticks.push(time(() => act(() => box.click())));
  }
  const tick = ticks.sort((a, b) => a - b)[2]!;
  const ticked = store.getState().data!.tasks.find((x) => x.id === id)!;
  expect(ticked).not.toBe(doc.tasks.find((x) => x.id === id));

  // The area's own sums over the document after the tick, without React and the DOM.
  const after = store.getState().data!;
  const sums = time(() => sumsOf(after));

  const filter = time(() =>
    act(() => {
      window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "project", id: "p3" } }));
    }),
  );
  expect(view.host.querySelector("[data-manage-area]")!.getAttribute("data-manage-filter")).toBe("p3");

  console.log(
    `manage area, ${TASKS} tasks — mount to today view ${mount.toFixed(0)} ms, hoursByDay ${rebuild.toFixed(1)} ms, ` +
      `repaint after a tick ${tick.toFixed(1)} ms (of which the sums ${sums.toFixed(1)} ms), project filter ${filter.toFixed(1)} ms`,
  );
}, 120_000);
