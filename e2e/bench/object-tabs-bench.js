// Benchmark of a task window's tabs in the real window on a generated
// document of 10,000 tasks and 5,000 pages: opening a task window with three
// tabs and a page tree of 200 pages, switching its tabs, and the planner's
// run over every open task (its request built and sent to a stand-in that
// answers at once, until the plan shows). It prints the figures and checks
// only that each step did its work: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/object-tabs-bench.js [--tasks 10000] [--pages 5000] [--rounds 5]
import path from "node:path";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { FRAMES, generatedManageDoc, median, option } from "./manageDoc.js";
import { runInScratch } from "../lib/bench.js";

const TASKS = option("--tasks", 10000);
const PAGES = option("--pages", 5000);
const ROUNDS = option("--rounds", 5);
const TREE = 200;

function documentWithPages() {
  const doc = generatedManageDoc(TASKS);
  doc.tasks[1] = {
    ...doc.tasks[1],
    tabs: [
      { id: "tx", type: "text", pageId: "g0" },
      { id: "cv", type: "canvas", name: "Холст 1", content: "" },
      { id: "fl", type: "files", name: "Файлы", content: "[]" },
    ],
  };
  doc.pages = Array.from({ length: PAGES }, (_, i) => ({
    id: `g${i}`,
    title: `Страница ${i}`,
    content: "",
    parentId: i < TREE && i > 0 ? `g${Math.floor((i - 1) / 4)}` : null,
    ownerKind: "task",
    ownerId: i < TREE ? "t1" : `t${2 + (i % (TASKS - 2))}`,
    createdAt: null,
    updatedAt: null,
  }));
  return doc;
}

runInScratch("qn-object-tabs-bench-", async (scratch) => {
  const store = storageWith(path.join(scratch, "store"), documentWithPages());
  const program = await startProgram({ env: store.env });
  try {
    const s = program.session;
    await waitForBridge(s);
    await s.manage().setTimeouts({ script: 600000 });
    const figures = await pageValue(s, `${FRAMES}
      const rounds = arguments[0];
      await until(() => !!document.querySelector("[data-manage-area]"), "no manage area");
      const t0 = performance.now();
      window.dispatchEvent(new CustomEvent("qn-open-object", { detail: { kind: "task", objectId: "t1" } }));
      await until(() => document.querySelectorAll("[data-card-tree] [data-page-id]").length > 0, "no page tree");
      await frame();
      const open = performance.now() - t0;
      const switches = { cv: [], fl: [], tx: [] };
      for (let r = 0; r < rounds; r++) {
        for (const [id, body] of [["cv", "canvas"], ["fl", "files"], ["tx", "text"]]) {
          const start = performance.now();
          document.querySelector('[data-tab-id="' + id + '"]').click();
          await until(() => !!document.querySelector('[data-tab-pane="' + id + '"][data-active] [data-tab-body="' + body + '"]'), "the tab did not show");
          await frame();
          switches[id].push(performance.now() - start);
        }
      }
      // The floor: a click on the tab already shown changes nothing but still waits for a frame.
      const floor = [];
      for (let r = 0; r < rounds * 3; r++) {
        const start = performance.now();
        document.querySelector('[data-tab-id="tx"]').click();
        await frame();
        floor.push(performance.now() - start);
      }
      document.querySelector("[data-window-done]").click();
      window.__qnTest.quick = { ready: () => ({ ready: true, setup: null }), request: async () => '{"updates":[],"creates":[],"note":""}' };
      const plans = [];
      for (let r = 0; r < rounds; r++) {
        window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "panel", id: "open_planner" } }));
        await until(() => !!document.querySelector("[data-planner-run]"), "no planner");
        const start = performance.now();
        document.querySelector("[data-planner-run]").click();
        await until(() => !!document.querySelector("[data-planner-plan]"), "no plan");
        await frame();
        plans.push(performance.now() - start);
        document.querySelector("[data-ai-close]").click();
        await until(() => !document.querySelector("[data-ai-dialog]"), "the planner did not close");
      }
      return { open, switches, floor, plans, open_tasks: window.__qnTest.store.getState().data.tasks.filter((x) => !x.done && !x.repeat).length };
    `, ROUNDS);
    const all = [...figures.switches.cv, ...figures.switches.fl, ...figures.switches.tx];
    const ms = (v) => `${v.toFixed(1)} ms`;
    console.log(
      `object-tabs-bench, ${TASKS} tasks and ${PAGES} pages — opening a task window with three tabs and a tree of ${TREE} pages ${ms(figures.open)}; ` +
        `switching a tab: median ${ms(median(all))}, max ${ms(Math.max(...all))} (to the canvas ${ms(median(figures.switches.cv))}, ` +
        `the files ${ms(median(figures.switches.fl))}, the notes with the tree ${ms(median(figures.switches.tx))}; a click changing nothing, until the next frame: median ${ms(median(figures.floor))}); ` +
        `the planner's run over ${figures.open_tasks} open tasks until the plan shows: median ${ms(median(figures.plans))}`,
    );
  } finally {
    await program.stop();
  }
});
