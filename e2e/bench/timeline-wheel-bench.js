// Benchmark of the editor's timeline under the real wheel: for compositions
// of each size, wheel notches through the X server over the lanes, in time
// (buttons 6 and 7, and the plain wheel, which scrolls in time too) and with
// Ctrl held (zoom), in cut mode and in composition mode. For each notch the page stamps the wheel event's arrival,
// the start of the next frame and the end of the first frame painted after the
// view changed; it prints the median and worst of those frame times, split into
// the wait for the frame and the frame's own work, and of the time from sending
// the X event. A figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/timeline-wheel-bench.js [--clips 300,8000] [--steps 60]
//
// It starts at 100 px/s, where a few dozen clips show at once.
import { execFile } from "node:child_process";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { clipsProject, FRAMES, median, option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { findWindow, geometry, pointer, until, xdotool } from "../lib/x11.js";

const at = process.argv.indexOf("--clips");
const SIZES = (at > 0 ? process.argv[at + 1] : "300,8000").split(",").map(Number).filter((n) => n > 0);
const STEPS = option("--steps", 60);
const WORK_ZOOM = 100;
const runAsync = promisify(execFile);

const doc = (work) => ({
  schemaVersion: 19,
  tasks: [
    { id: "k0", title: "Пусто", status: "todo", originalPath: path.join(work, "0"), tabs: [] },
    ...SIZES.map((n, i) => ({ id: `k${i + 1}`, title: `Bench ${n}`, status: "todo", originalPath: path.join(work, String(i + 1)), tabs: [{ id: `p${i + 1}`, name: "Монтаж 1", type: "edit", content: clipsProject(n, 6, 3) }] })),
  ],
  notes: [],
  media: [],
  settings: { wizardDone: true },
  workspaces: {
    active: "edit",
    docs: { tabs: ["k0", ...SIZES.map((_, i) => `k${i + 1}`)].map((id) => ({ id: `t-${id}`, kind: "task", objectId: id, pageTabId: null })), activeTabId: "t-k0", recent: [] },
  },
});

// Stamps every wheel event that reaches the page (before the timeline's own
// handler) and the end of the first frame painted once the timeline's view
// (its scroll or zoom) differs from what it was at the event. A message
// posted from the frame callback runs after that frame's layout and paint.
const RECORDER = `
  if (!window.__tlWheel) {
    const rec = (window.__tlWheel = { steps: [] });
    const view = () => { const r = document.querySelector("[data-timeline]:not([data-bench-left])"); return r ? r.dataset.scrollX + "|" + r.dataset.zoom : ""; };
    const wall = () => performance.timeOrigin + performance.now();
    // The first batch of DOM changes after the event marks the end of the
    // page's render of it; the changes are counted inside and outside the timeline.
    let open = null;
    new MutationObserver((list) => {
      if (!open) return;
      if (!open.committed) open.committed = wall();
      for (const m of list) {
        const inside = m.target instanceof Element ? m.target.closest("[data-timeline]") : m.target.parentElement?.closest("[data-timeline]");
        if (inside) open.inside += 1;
        else open.outside += 1;
      }
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    window.addEventListener("wheel", (e) => {
      const step = { arrived: wall(), ctrl: e.ctrlKey, dx: e.deltaX, dy: e.deltaY, committed: 0, frameAt: 0, painted: 0, changed: false, clips: 0, inside: 0, outside: 0 };
      rec.steps.push(step);
      open = step;
      const before = view();
      const look = () => requestAnimationFrame(() => {
        if (!step.frameAt) step.frameAt = wall();
        const changed = view() !== before;
        if (!changed && wall() - step.arrived < 3000) return look();
        const ch = new MessageChannel();
        ch.port1.onmessage = () => {
          step.painted = wall();
          if (open === step) open = null;
          step.changed = changed;
          step.clips = document.querySelectorAll("[data-timeline]:not([data-bench-left]) :is([data-clip-id], [data-layer-bar])").length;
        };
        ch.port2.postMessage(0);
      });
      look();
    }, { capture: true, passive: true });
  }
  // The least a frame takes here: a change to one small element, made at a
  // random moment of the frame as a wheel event comes, to the end of its frame.
  window.__tlFloor = async (n) => {
    const el = document.querySelector("[data-timeline]:not([data-bench-left])") ?? document.body;
    const out = [];
    for (let i = 0; i < n; i++) {
      await new Promise((r) => setTimeout(r, Math.random() * 17));
      const t0 = performance.now();
      el.dataset.benchTick = String(i);
      await new Promise((r) => requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = r; ch.port2.postMessage(0); }));
      out.push(performance.now() - t0);
    }
    delete el.dataset.benchTick;
    return out;
  };
  return true;`;

const wall = () => performance.timeOrigin + performance.now();

/** Sends one notch (xdotool arguments) and waits for the frames of the wheel events it made. */
async function notch(session, args) {
  const seen = await pageValue(session, "return window.__tlWheel.steps.length;");
  const sent = wall();
  await runAsync("xdotool", args);
  const steps = await pageValue(
    session,
    `${FRAMES}
    const rec = window.__tlWheel;
    await until(() => rec.steps.length > ${seen}, "the wheel event did not reach the page", 10000);
    await until(() => rec.steps.slice(${seen}).every((s) => s.painted), "no frame was painted after the wheel event", 10000);
    // Another notch's event still on its way would be counted as this one's.
    await frame();
    return rec.steps.slice(${seen});`,
  );
  const first = steps[0];
  const last = steps[steps.length - 1];
  const render = steps.filter((s) => s.committed).map((s) => s.committed - s.arrived);
  return {
    sent,
    events: steps.length,
    frame: last.painted - first.arrived,
    // The wait for the first frame to begin after the event, and that frame's own work (style, layout, paint).
    toFrame: first.frameAt - first.arrived,
    inFrame: last.painted - last.frameAt,
    fromX: last.painted - sent,
    render: render.length ? Math.max(...render) : 0,
    outside: steps.reduce((n, s) => n + s.outside, 0),
    delta: steps.reduce((n, s) => n + Math.abs(s.dx) + Math.abs(s.dy), 0),
    changed: steps.some((s) => s.changed),
    clips: last.clips,
  };
}

const figure = (name, list) => {
  if (!list.length) return `  ${name}: no notches`;
  const frame = list.map((s) => s.frame);
  const fromX = list.map((s) => s.fromX);
  const clips = list.map((s) => s.clips);
  const render = list.map((s) => s.render);
  const toFrame = list.map((s) => s.toFrame);
  const inFrame = list.map((s) => s.inFrame);
  const still = list.filter((s) => !s.changed).length;
  const outside = list.reduce((n, s) => n + s.outside, 0);
  const events = list.reduce((n, s) => n + s.events, 0);
  return (
    `  ${name}: event to painted frame median ${median(frame).toFixed(1)} ms, worst ${Math.max(...frame).toFixed(1)} ms` +
    ` (of it, to the render's DOM changes: median ${median(render).toFixed(1)} ms, worst ${Math.max(...render).toFixed(1)} ms;` +
    ` to the frame's start: median ${median(toFrame).toFixed(1)} ms, worst ${Math.max(...toFrame).toFixed(1)} ms;` +
    ` the frame's start to its end: median ${median(inFrame).toFixed(1)} ms, worst ${Math.max(...inFrame).toFixed(1)} ms);` +
    ` from the X event median ${median(fromX).toFixed(1)} ms, worst ${Math.max(...fromX).toFixed(1)} ms;` +
    ` ${list.length} notches, ${events} wheel events of ${median(list.map((s) => s.delta)).toFixed(0)} px a notch, ${Math.min(...clips)}–${Math.max(...clips)} clips drawn, ${outside} DOM changes outside the timeline` +
    (still ? `, ${still} left the view as it was` : "")
  );
};

/** The timeline of the page in view, in either mode. */
const SHOWN = `[...document.querySelectorAll("[data-timeline]:not([data-bench-left])")].find((r) => r.getBoundingClientRect().width > 0)`;

/** Clicks the mode switch as a user does and waits for the mode to show (clips too thin for a box are one canvas a lane). */
async function switchMode(session, win, mode) {
  const b = await pageValue(session, `const r = ${SHOWN}.querySelector("[data-tl-mode='${mode}']").getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
  pointer.moveTo(win.x + b.x, win.y + b.y);
  xdotool("click", "1");
  await pageValue(session, `${FRAMES}
    await until(() => ${SHOWN}?.dataset.mode === "${mode}" && ${SHOWN}.querySelector("${mode === "fx" ? "[data-layer-bar]" : "[data-lanes] :is([data-clip-id], [data-thin-clips])"}"), "the ${mode} mode did not show");
    return true;`);
}

async function modeRun(session, win, count, mode) {
  // The pointer over the first quarter of the lanes (the bars in composition mode), near the top rows,
  // where the whole composition shows at first (it fills at most half the view), so that zooming in stays within it.
  const box = await pageValue(
    session,
    `const r = ${SHOWN}.querySelector("${mode === "fx" ? ".qn-fx__bars" : "[data-lanes]"}").getBoundingClientRect();
    return { x: r.left + r.width / 4, y: r.top + Math.min(r.height / 2, 60) };`,
  );
  const x = win.x + box.x;
  const y = win.y + box.y;
  pointer.moveTo(x + 3, y + 3);
  pointer.moveTo(x, y);
  const zoomIn = ["keydown", "ctrl", "click", "4", "keyup", "ctrl"];
  const zoomOut = ["keydown", "ctrl", "click", "5", "keyup", "ctrl"];
  // A plain wheel scrolls in time in cut mode; in composition mode it scrolls the layers, and Shift turns it to time.
  const inTime = (button) => (mode === "fx" ? ["keydown", "shift", "click", button, "keyup", "shift"] : ["click", button]);
  const zoom = () => pageValue(session, `return Number(${SHOWN}.dataset.zoom);`);
  // The whole composition shows at first; a user works zoomed in, where part of it shows.
  for (let i = 0; i < 80 && (await zoom()) < WORK_ZOOM; i++) await notch(session, zoomIn);
  for (let i = 0; i < 80 && (await zoom()) > WORK_ZOOM * 1.5; i++) await notch(session, zoomOut);
  // Away from the start, so that a notch either way moves the view.
  for (let i = 0; i < 8; i++) await notch(session, inTime("5"));
  const runs = { across: [], wheel: [], zoomIn: [], zoomOut: [] };
  // Each way by turns, a few notches at a time, so that the view never stands at an end.
  const run = Math.max(1, Math.min(6, Math.floor(STEPS / 2)));
  const turn = (i) => Math.floor(i / run) % 2 === 0;
  for (let i = 0; i < STEPS; i++) runs.across.push(await notch(session, ["click", turn(i) ? "7" : "6"]));
  for (let i = 0; i < STEPS; i++) runs.wheel.push(await notch(session, inTime(turn(i) ? "5" : "4")));
  for (let i = 0; i < STEPS; i++) runs[turn(i) ? "zoomOut" : "zoomIn"].push(await notch(session, turn(i) ? zoomOut : zoomIn));
  const floor = await pageValue(session, `return await window.__tlFloor(${Math.max(10, STEPS)});`);
  console.log(`timeline of ${count} clips, ${mode === "fx" ? "composition" : "cut"} mode (at ${(await zoom()).toFixed(1)} px/s after the run):`);
  console.log(figure("horizontal wheel (buttons 6/7)", runs.across));
  console.log(figure(mode === "fx" ? "Shift+wheel in time (buttons 4/5)" : "wheel in time (buttons 4/5)", runs.wheel));
  console.log(figure("Ctrl+wheel zoom in", runs.zoomIn));
  console.log(figure("Ctrl+wheel zoom out", runs.zoomOut));
  console.log(`  a frame that changes one small attribute, for comparison: median ${median(floor).toFixed(1)} ms, worst ${Math.max(...floor).toFixed(1)} ms`);
  const all = [...runs.across, ...runs.wheel, ...runs.zoomIn, ...runs.zoomOut];
  if (all.every((s) => !s.changed)) throw new Error(`the wheel never moved the ${mode} timeline of ${count} clips`);
}

async function sizeRun(session, win, index, count) {
  await pageValue(
    session,
    `${FRAMES}
    // A page left stays mounted out of sight: its timeline is marked so as not to be taken for the new one.
    for (const el of document.querySelectorAll("[data-timeline]")) el.dataset.benchLeft = "";
    const s = window.__qnTest.store.getState(); const d = s.data;
    s.persist({ ...d, workspaces: { ...d.workspaces, docs: { ...d.workspaces.docs, activeTabId: "t-k${index + 1}" } } });
    const shown = () => [...document.querySelectorAll("[data-timeline][data-mode='cut']:not([data-bench-left])")].find((r) => r.getBoundingClientRect().width > 0 && r.querySelector("[data-lanes] [data-clip-id]"));
    await until(shown, "the timeline was not drawn");
    return true;`,
  );
  await modeRun(session, win, count, "cut");
  await switchMode(session, win, "fx");
  await modeRun(session, win, count, "fx");
  await switchMode(session, win, "cut");
}

runInScratch("qn-tl-wheel-bench-", async (scratch) => {
  const store = storageWith(path.join(scratch, "store"), doc(path.join(scratch, "work")));
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await until(() => pageValue(session, "return !!window.__qnTest.store.getState().data;"), "the document was not loaded", 60000);
    const id = await findWindow(program.pid(), "^QN Veduzade$");
    try { xdotool("windowactivate", "--sync", id); } catch { xdotool("windowfocus", "--sync", id); }
    const win = geometry(id);
    await pageValue(session, RECORDER);
    const load = os.loadavg()[0];
    console.log(`load average ${load.toFixed(2)} at the start, ${SIZES.join(" and ")} clips, ${STEPS} notches a direction`);
    for (const [i, n] of SIZES.entries()) await sizeRun(session, win, i, n);
  } finally {
    await program.stop();
  }
});
