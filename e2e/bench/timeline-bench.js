// Benchmark of the editor's timeline in the real window: a generated
// composition of 8,000 clips over 12 video and 6 audio tracks. It prints the
// time from opening the page to the first drawn timeline, and the median and
// worst frame times while scrolling vertically and horizontally for 10 s and
// while zooming from the least zoom to 600 px/s in key steps, in both modes.
// A figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/timeline-bench.js [--clips 8000] [--seconds 10]
import path from "node:path";
import { clipsProject, FRAMES, median, option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";

const CLIPS = option("--clips", 8000);
const SECONDS = option("--seconds", 10);

const doc = (work) => ({
  schemaVersion: 19,
  tasks: [
    { id: "k0", title: "Пусто", status: "todo", originalPath: path.join(work, "0"), tabs: [] },
    { id: "k1", title: "Bench", status: "todo", originalPath: path.join(work, "1"), tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: clipsProject(CLIPS, 12, 6) }] },
  ],
  notes: [],
  media: [],
  settings: { wizardDone: true },
  workspaces: {
    active: "edit",
    docs: { tabs: ["k0", "k1"].map((id) => ({ id: `t-${id}`, kind: "task", objectId: id, pageTabId: null })), activeTabId: "t-k0", recent: [] },
  },
});

// Frames while `step()` runs once per frame for `ms`: the gaps between frames.
const FRAME_LOOP = `${FRAMES}
  const frames = async (ms, step) => {
    const gaps = [];
    let last = performance.now();
    const end = last + ms;
    while (performance.now() < end) {
      step();
      await frame();
      const now = performance.now();
      gaps.push(now - last);
      last = now;
    }
    return gaps;
  };
  const lanes = () => document.querySelector("[data-lanes], .qn-fx__body");
  const wheel = (init) => lanes().dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init }));
  const key = (code, key) => window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, code, key }));
`;

async function modeFigures(session, mode) {
  return pageValue(
    session,
    `${FRAME_LOOP}
    const ms = ${SECONDS * 1000};
    let dir = 1, n = 0;
    const v = await frames(ms, () => { if (++n % 120 === 0) dir = -dir; wheel({ deltaY: 60 * dir, shiftKey: true }); });
    n = 0; dir = 1;
    const h = await frames(ms, () => { if (++n % 240 === 0) dir = -dir; wheel({ deltaY: 90 * dir }); });
    const root = document.querySelector("[data-timeline]");
    // Down to the least zoom, a frame per press, until a press changes nothing.
    for (let i = 0, last = ""; i < 120 && root.dataset.zoom !== last; i++) {
      last = root.dataset.zoom;
      key("Minus", "-");
      await frame();
      await frame();
    }
    const zoom = [];
    let last = performance.now();
    for (let i = 0; i < 400 && Number(root.dataset.zoom) < 599; i++) {
      key("Equal", "=");
      await frame();
      const now = performance.now();
      zoom.push(now - last);
      last = now;
    }
    return { v, h, zoom };`,
  ).then((r) => ({ mode, ...r }));
}

const figure = (name, gaps) => `${name}: median ${median(gaps).toFixed(1)} ms, worst ${Math.max(...gaps).toFixed(1)} ms over ${gaps.length} frames`;

runInScratch("qn-tl-bench-", async (scratch) => {
  const store = storageWith(path.join(scratch, "store"), doc(path.join(scratch, "work")));
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    const opened = await pageValue(
      session,
      `${FRAMES}
      // The bridge comes before the stored document: the switch waits for the document.
      await until(() => window.__qnTest.store.getState().data, "the document was not loaded");
      const s = window.__qnTest.store.getState(); const d = s.data;
      const t0 = performance.now();
      s.persist({ ...d, workspaces: { ...d.workspaces, docs: { ...d.workspaces.docs, activeTabId: "t-k1" } } });
      await until(() => document.querySelector("[data-timeline] [data-clip-id]"), "the timeline was not drawn");
      await frame();
      return performance.now() - t0;`,
    );
    console.log(`timeline of ${CLIPS} clips: first drawn ${opened.toFixed(0)} ms after opening the page`);
    for (const mode of ["cut", "fx"]) {
      if (mode === "fx") await pageValue(session, `${FRAMES} document.querySelector("[data-tl-mode='fx']").click(); await until(() => document.querySelector("[data-timeline][data-mode='fx']"), "no fx mode"); return true;`);
      const r = await modeFigures(session, mode);
      console.log(`${mode} mode — ${figure("vertical scroll", r.v)}; ${figure("horizontal scroll", r.h)}; ${figure("zoom to 600 px/s", r.zoom)}`);
    }
  } finally {
    await program.stop();
  }
});
