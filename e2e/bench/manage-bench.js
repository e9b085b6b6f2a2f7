// Benchmark of the manage area in the real window on a generated document of
// 10,000 tasks (repeating, multi-day, with slots): the page's start to the
// first drawing of the today view, the repaint after a tick (the check of a
// today row, until the next frame after the row shows it), and a change of
// the project filter. It prints the figures and checks only that each step
// did its work: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/manage-bench.js [--tasks 10000] [--ticks 9]
import assert from "node:assert/strict";
import { pageValue } from "../lib/session.js";
import { benchOnDocument, FRAMES, median, option } from "./manageDoc.js";

const TASKS = option("--tasks", 10000);
const TICKS = option("--ticks", 9);

benchOnDocument("manage-bench", TASKS, async (session) => {
  const first = await pageValue(session, `${FRAMES}
    await until(() => !!document.querySelector("[data-today-view] [data-task-id]"), "the today view did not show");
    await frame();
    return { ms: performance.now(), rows: document.querySelectorAll("[data-today-view] [data-task-id]").length };`);
  assert.ok(first.rows > 0, "the today view lists rows");

  // A row of today's own timed group: ticked it stays listed, so it is ticked again.
  const ticks = await pageValue(session, `${FRAMES}
    const id = document.querySelector('[data-today-group="timed"] [data-task-id]').dataset.taskId;
    const check = () => document.querySelector('[data-today-view] [data-task-id="' + id + '"] [data-task-check]');
    const out = [];
    const sync = [];
    for (let i = 0; i < arguments[0]; i += 1) {
      // Each tick starts after the last one's save, as a user's next tick would.
      await window.__qnTest.store.settled();
      await frame();
      const was = check().getAttribute("aria-pressed");
      const started = performance.now();
      check().click();
      // React renders a click's update in a microtask after it: this part is the script's own work.
      await Promise.resolve();
      sync.push(performance.now() - started);
      await until(() => check()?.getAttribute("aria-pressed") !== was, "the tick did not show");
      await frame();
      out.push(performance.now() - started);
      await frame();
    }
    // The same wait without a change: what a frame costs here anyway.
    const idle = [];
    for (let i = 0; i < arguments[0]; i += 1) {
      const started = performance.now();
      await frame();
      await frame();
      idle.push(performance.now() - started);
    }
    return { out, sync, idle };`, TICKS);

  const filter = await pageValue(session, `${FRAMES}
    const started = performance.now();
    window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "project", id: "p3" } }));
    await until(() => document.querySelector("[data-manage-area]")?.dataset.manageFilter === "p3", "the filter did not change");
    await frame();
    return performance.now() - started;`);

  console.log(
    `manage area, ${TASKS} tasks in the window: page start to the first today view ${first.ms.toFixed(0)} ms (${first.rows} rows); ` +
      `repaint after a tick median ${median(ticks.out).toFixed(1)} ms (${ticks.out.map((v) => v.toFixed(0)).join("/")}), ` +
      `of which the click and its render in script ${median(ticks.sync).toFixed(1)} ms; two frames without a change ${median(ticks.idle).toFixed(1)} ms; goal one 16 ms frame; ` +
      `project filter ${filter.toFixed(0)} ms`,
  );
});
