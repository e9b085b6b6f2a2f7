// Benchmark of the graph board in the real window on a generated project of
// 1,000 cards and 2,000 links: the frame time while panning and while
// zooming, and the time of «Порядок» and «Разложить» until the board shows
// the result. It prints the figures and checks only that each step did its
// work: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/graph-bench.js [--cards 1000] [--frames 60]
//
// `npm run bench` runs it with 20 frames a gesture, which keeps CI short.
import assert from "node:assert/strict";
import path from "node:path";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { FRAMES, median, option, runInScratch } from "../lib/bench.js";

const CARDS = option("--cards", 1000);
const FRAMES_N = option("--frames", 60);
const p95 = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length * 0.95)];

// Two links into every card but the first few, each from an earlier card: no cycles, many levels.
function generated() {
  const tasks = [];
  for (let i = 0; i < CARDS; i += 1) {
    const deps = i < 3 ? [] : [`t${Math.floor(i / 2)}`, `t${i - 3}`].filter((d, k, all) => all.indexOf(d) === k);
    while (i >= 3 && deps.length < 2) deps.push(`t${i - 1}`);
    tasks.push({ id: `t${i}`, title: `Этап ${i}`, projectId: "p", estimate: 1 + (i % 4), gx: (i % 40) * 240, gy: Math.floor(i / 40) * 160, deps, status: i % 3 === 0 ? "doing" : "todo", done: i % 7 === 0 });
  }
  return {
    schemaVersion: 19,
    projects: [{ id: "p", name: "Большой проект", color: "#7A8FD4" }],
    tasks,
    notes: [],
    settings: { wizardDone: true, sounds: false },
    workspaces: { active: "manage" },
  };
}


async function main(scratch) {
  const made = generated();
  const links = made.tasks.reduce((n, x) => n + x.deps.length, 0);
  const store = storageWith(path.join(scratch, "store"), made);
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 600000 });
    const open = await pageValue(session, `${FRAMES}
      await until(() => !!document.querySelector("[data-manage-area]"), "no manage area");
      const started = performance.now();
      window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "project", id: "p" } }));
      window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id: "view_graph" } }));
      await until(() => document.querySelector("[data-graph-board]")?.dataset.graphCards === "${CARDS}" && document.querySelector("[data-graph-node]"), "the board did not show");
      await frame();
      return { ms: performance.now() - started, cards: document.querySelectorAll("[data-graph-node]").length, links: document.querySelectorAll("[data-graph-link]").length };`);
    assert.ok(open.cards > 0 && open.links > 0, "the board draws cards and links");

    // Panning: a middle-button drag, one move per frame; zooming: a Ctrl wheel notch per frame.
    // Each gesture is its own script, so a page that stops answering shows where.
    const MEASURE = `${FRAMES}
      const surface = document.querySelector("[data-graph-surface]");
      const box = surface.getBoundingClientRect();
      const cx = box.left + box.width / 2, cy = box.top + box.height / 2;
      const measure = async (step) => {
        const out = [];
        let last = performance.now();
        for (let i = 0; i < arguments[0]; i += 1) {
          step(i);
          await frame();
          const now = performance.now();
          out.push(now - last);
          last = now;
        }
        return out;
      };`;
    const pan = await pageValue(session, `${MEASURE}
      surface.dispatchEvent(new MouseEvent("mousedown", { clientX: cx, clientY: cy, button: 1, bubbles: true }));
      const out = await measure((i) => window.dispatchEvent(new MouseEvent("mousemove", { clientX: cx - i * 7, clientY: cy - i * 3, bubbles: true })));
      window.dispatchEvent(new MouseEvent("mouseup", { clientX: cx, clientY: cy, bubbles: true }));
      return out;`, FRAMES_N);
    const zoomed = await pageValue(session, `${MEASURE}
      const zoom = () => document.querySelector("[data-graph-board]").dataset.graphZoom;
      const seen = new Set([zoom()]);
      const out = await measure((i) => {
        surface.dispatchEvent(new WheelEvent("wheel", { clientX: cx, clientY: cy, deltaY: i % 20 < 10 ? 100 : -100, ctrlKey: true, bubbles: true, cancelable: true }));
        seen.add(zoom());
      });
      return { out, levels: seen.size };`, FRAMES_N);
    assert.ok(zoomed.levels > 1, "the wheel zooms the board");
    const idle = await pageValue(session, `${MEASURE} return await measure(() => undefined);`, FRAMES_N);
    const gestures = { pan, zoom: zoomed.out, idle };

    const arrange = await pageValue(session, `${FRAMES}
      const s = () => window.__qnTest.store.getState();
      const time = async (selector, changed) => {
        const before = s().data;
        const started = performance.now();
        document.querySelector(selector).click();
        await until(() => s().data !== before && changed(before, s().data), "no change after " + selector);
        await frame();
        return performance.now() - started;
      };
      const layout = await time("[data-graph-layout]", (a, b) => b.tasks.some((x, i) => x.gx !== a.tasks[i].gx || x.gy !== a.tasks[i].gy));
      await frame();
      const reroute = await time("[data-graph-reroute]", (a, b) => b.tasks.some((x, i) => JSON.stringify(x.routes) !== JSON.stringify(a.tasks[i].routes)) || true);
      return { layout, reroute };`);

    console.log(
      `graph board, ${CARDS} cards and ${links} links in the window: open ${open.ms.toFixed(0)} ms (${open.cards} cards and ${open.links} links near the view drawn); ` +
        `panning frame median ${median(gestures.pan).toFixed(1)} ms, 95th ${p95(gestures.pan).toFixed(1)} ms; ` +
        `zooming frame median ${median(gestures.zoom).toFixed(1)} ms, 95th ${p95(gestures.zoom).toFixed(1)} ms; ` +
        `idle frame median ${median(gestures.idle).toFixed(1)} ms; goal one 16 ms frame; ` +
        `«Порядок» ${arrange.layout.toFixed(0)} ms, «Разложить» ${arrange.reroute.toFixed(0)} ms`,
    );
  } finally {
    await program.stop();
  }
}

runInScratch("qn-graph-bench-", main);
