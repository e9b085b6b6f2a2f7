// Benchmark of the board editor in the real window on a generated board:
// rectangles, ellipses, paths and texts in a grid, a tenth of them in
// groups and frames. The board is opened through the store; then at three
// views (1:1 on a dense area, a middle zoom, everything fitted) the view is
// panned and zoomed for a few seconds each while the page's animation-frame
// times are taken. It prints the median, 95th percentile and worst frame,
// the items drawn at each view, the time to open the board, and whether the
// engine or the page drew — first with the page drawing, then with the
// engine on. A figure, never a failing timing.
//
//   QN_PROGRAM=<program> node bench/canvas-bench.js [--items 100000] [--seconds 5]
//
// `npm run bench` runs it with 20,000 items, which keeps CI short.
import assert from "node:assert/strict";
import path from "node:path";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { FRAMES, median, option, runInScratch } from "../lib/bench.js";

const ITEMS = option("--items", 100000);
const SECONDS = option("--seconds", 5);
const p95 = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length * 0.95)] ?? 0;
const worst = (list) => list.reduce((m, v) => Math.max(m, v), 0);

const CELL = 80;
const COLOURS = ["#7FD1B9", "#9AA9E8", "#F2C14E", "#E89AB8", "#E8A87C", "#B8E88A"];

/** The grid of items: four kinds in turn; every tenth cell's items sit in a group or a frame of their own. */
function board(n) {
  const side = Math.ceil(Math.sqrt(n));
  const items = [];
  let made = 0;
  for (let cell = 0; made < n; cell++) {
    const x = (cell % side) * CELL;
    const y = Math.floor(cell / side) * CELL;
    const colour = COLOURS[cell % COLOURS.length];
    const fill = { on: true, color: colour, opacity: 1 };
    const kind = cell % 4;
    let parentId = null;
    // A tenth of the items in containers: each tenth cell opens a frame or a group holding its item.
    if (cell % 10 === 0 && made + 2 <= n) {
      const id = `c${cell}`;
      items.push(cell % 20 === 0 ? { id, type: "frame", name: `Фрейм ${cell}`, x: x + 2, y: y + 2, w: CELL - 4, h: CELL - 4, fill: { on: true, color: "#2A2722", opacity: 1 } } : { id, type: "group", name: `Группа ${cell}`, x, y });
      parentId = id;
      made += 1;
    }
    const id = `i${cell}`;
    const base = { id, parentId, x: x + 10, y: y + 10, w: CELL - 20, h: CELL - 20, rot: 0 };
    if (kind === 0) items.push({ ...base, type: "rect", fill, radius: 6 });
    else if (kind === 1) items.push({ ...base, type: "ellipse", fill });
    else if (kind === 2)
      items.push({ ...base, type: "path", closed: false, nodes: [{ x: 0, y: 60, h1: null, h2: { x: 20, y: -60 } }, { x: 60, y: 0, h1: { x: -20, y: 60 }, h2: null }], stroke: { on: true, color: colour, opacity: 1, width: 3 }, fill: { on: false, color: colour, opacity: 1 } });
    else items.push({ ...base, type: "text", text: `Кадр ${cell}`, size: 14, color: "#ECE6DC", grow: "fixed" });
    made += 1;
  }
  return { v: 2, items };
}

async function main(scratch) {
  const doc = board(ITEMS);
  const store = storageWith(path.join(scratch, "store"), {
    schemaVersion: 19,
    projects: [],
    tasks: [{ id: "t1", title: "Большая доска", tabs: [{ id: "cv1", name: "Холст 1", type: "canvas", content: JSON.stringify(doc) }] }],
    notes: [],
    people: [],
    settings: { wizardDone: true, extBackupAsked: true },
    workspaces: { active: "manage" },
  });
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 900000 });
    const open = await pageValue(session, `${FRAMES}
      await until(() => !!document.querySelector("[data-manage-area]") && window.__qnTest.store.getState().data, "no manage area");
      const st = window.__qnTest.store.getState();
      const started = performance.now();
      st.persist({ ...st.data, workspaces: { ...st.data.workspaces, active: "canvas", docs: { tabs: [{ id: "w1", kind: "task", objectId: "t1", pageTabId: "cv1" }], activeTabId: "w1" } } });
      await until(() => window.__qnTest.canvas.doc?.()?.items.length === arguments[0] && window.__qnTest.canvas.drawnIds().length > 0, "the board did not open", 600000);
      await frame();
      await frame();
      return { ms: performance.now() - started, drawn: window.__qnTest.canvas.drawnIds().length };`, doc.items.length);
    assert.ok(open.drawn > 0, "the board draws items");

    const area = await pageValue(session, "const r = document.querySelector('[data-canvas-board]').getBoundingClientRect(); return { w: r.width, h: r.height };");
    const side = Math.ceil(Math.sqrt(ITEMS)) * CELL;
    const views = [
      { name: "1:1 on a dense area", k: 1 },
      { name: "middle zoom", k: 0.25 },
      { name: "fit all", k: Math.max(0.01, Math.min(area.w / side, area.h / side) * 0.88) },
    ];
    // One gesture: the view moved once a frame for the given seconds; the frame times since it began.
    const gesture = (kind, k) => pageValue(session, `${FRAMES}
      const c = window.__qnTest.canvas;
      const [kind, k, seconds, side, w, h] = arguments;
      const cx = side / 2, cy = side / 2;
      c.setView({ x: w / 2 - cx * k, y: h / 2 - cy * k, k });
      await frame(); await frame();
      const drawn = c.drawnIds().length;
      c.frameStats();
      const end = performance.now() + seconds * 1000;
      let i = 0;
      while (performance.now() < end) {
        i += 1;
        if (kind === "pan") {
          const dx = Math.sin(i / 40) * 6, dy = Math.cos(i / 55) * 4;
          const v = c.view();
          c.setView({ x: v.x + dx, y: v.y + dy, k: v.k });
        } else {
          const f = Math.pow(1.1, Math.sin(i / 25) * 0.35);
          const v = c.view();
          const nk = Math.min(10, Math.max(0.01, v.k * f));
          c.setView({ x: w / 2 - (w / 2 - v.x) * (nk / v.k), y: h / 2 - (h / 2 - v.y) * (nk / v.k), k: nk });
        }
        await frame();
      }
      const times = c.frameStats();
      return { times, drawn, engine: await c.engine() };`, kind, k, SECONDS, side, area.w, area.h);

    const run = async (label) => {
      const out = [];
      for (const v of views) {
        for (const kind of ["pan", "zoom"]) {
          const r = await gesture(kind, v.k);
          out.push({ view: v.name, kind, drawn: r.drawn, times: r.times, engine: r.engine.active, reason: r.engine.reason });
        }
      }
      for (const r of out)
        console.log(
          `canvas board, ${ITEMS} items, ${label}, ${r.view}, ${r.kind}: ${r.drawn} item elements drawn; frame median ${median(r.times).toFixed(1)} ms, ` +
            `95th ${p95(r.times).toFixed(1)} ms, worst ${worst(r.times).toFixed(1)} ms over ${r.times.length} frames; drawn by ${r.engine === "gpu" ? "the engine" : "the page"}${r.reason ? ` (${r.reason})` : ""}`,
        );
      return out;
    };

    console.log(`canvas board, ${ITEMS} items: opened through the store in ${open.ms.toFixed(0)} ms, ${open.drawn} item elements drawn at the first view`);
    await run("page drawing");
    // The machine has no graphics card: the software adapter is allowed, as the engine's own tests do.
    const engine = await pageValue(session, `${FRAMES}
      const st = window.__qnTest.store.getState();
      st.persist({ ...st.data, settings: { ...st.data.settings, features: { gpuEngine: { enabled: true, render: true, canvas: true } } } });
      await until(() => !!window.__qnTest.engine, "no engine hook", 60000);
      window.__qnTest.engine.allowSoftwareAdapter();
      return (await window.__qnTest.engine.ensureEngine(window.__qnTest.store.getState().data.settings)).state;`);
    if (engine === "ready") await run("engine on");
    else console.log(`canvas board: the engine did not start (${engine}); no engine figures`);
  } finally {
    await program.stop();
  }
}

runInScratch("qn-canvas-bench-", main);
