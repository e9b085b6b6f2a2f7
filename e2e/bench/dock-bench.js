// Benchmark of the editor's dock in the real window: opening an edit page with
// the full timeline-mode dock and a composition of 2,000 clips (time to the
// viewer's first shown frame and to the first drawn timeline), then switching
// through the composition mode's seven workspaces (the time until each one's
// panels stand). A figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/dock-bench.js [--clips 2000] [--rounds 3]
import path from "node:path";
import { FRAMES, median, option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until } from "../lib/x11.js";

const CLIPS = option("--clips", 2000);
const ROUNDS = option("--rounds", 3);
const WORKSPACES = ["default", "standard", "animation", "effects", "minimal", "text", "smallScreen"];

function project() {
  const tracks = [];
  for (let i = 0; i < 8; i++) tracks.push({ id: `v${i}`, kind: "video", name: `Видео ${i + 1}` });
  for (let i = 0; i < 4; i++) tracks.push({ id: `a${i}`, kind: "audio", name: `Аудио ${i + 1}` });
  const clips = [];
  const per = Math.ceil(CLIPS / tracks.length);
  tracks.forEach((t, ti) => {
    for (let i = 0; i < per && clips.length < CLIPS; i++) clips.push({ id: `c${ti}_${i}`, trackId: t.id, at: i * 2.5, in: 0, out: 2, gen: { type: "solid", color: "#446688" } });
  });
  return JSON.stringify({ v: 3, timelines: [{ id: "comp", name: "Bench", fps: 25, w: 1920, h: 1080, tracks, clips }], activeId: "comp", openComps: ["comp"], sources: [] });
}

const doc = (work) => ({
  schemaVersion: 19,
  tasks: [
    { id: "k0", title: "Пусто", status: "todo", originalPath: path.join(work, "0"), tabs: [] },
    { id: "k1", title: "Bench", status: "todo", originalPath: path.join(work, "1"), tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: project() }] },
  ],
  notes: [],
  media: [],
  settings: { wizardDone: true },
  workspaces: {
    active: "edit",
    docs: { tabs: ["k0", "k1"].map((id) => ({ id: `t-${id}`, kind: "task", objectId: id, pageTabId: null })), activeTabId: "t-k0", recent: [] },
  },
});

runInScratch("qn-dock-bench-", async (scratch) => {
  const store = storageWith(path.join(scratch, "store"), doc(path.join(scratch, "work")));
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    // The document is read a moment after the bridge answers.
    await until(() => pageValue(session, "return !!window.__qnTest.store.getState().data;"), "the document was not loaded", 60000);
    const opened = await pageValue(
      session,
      `${FRAMES}
      const s = window.__qnTest.store.getState(); const d = s.data;
      const t0 = performance.now();
      s.persist({ ...d, workspaces: { ...d.workspaces, docs: { ...d.workspaces.docs, activeTabId: "t-k1" } } });
      let viewer = 0, timeline = 0;
      await until(() => {
        const now = performance.now() - t0;
        if (!viewer && document.querySelector("[data-dock] [data-viewer] [data-shown-time]")) viewer = now;
        if (!timeline && document.querySelector("[data-dock] [data-timeline] [data-clip-id]")) timeline = now;
        return viewer && timeline;
      }, "the viewer or the timeline was not drawn");
      return { viewer, timeline };`,
    );
    console.log(`dock with ${CLIPS} clips: viewer shown ${opened.viewer.toFixed(0)} ms, timeline drawn ${opened.timeline.toFixed(0)} ms after opening the page`);
    const times = await pageValue(
      session,
      `${FRAMES}
      document.querySelector("[data-tl-mode='fx']").click();
      await until(() => document.querySelector("[data-dock][data-dock-mode='fx'] [data-dock-menu-button='ws']"), "no composition-mode dock");
      const times = {};
      for (let round = 0; round < ${ROUNDS}; round++)
        for (const ws of ${JSON.stringify(WORKSPACES)}) {
          document.querySelector("[data-dock-menu-button='ws']").click();
          await until(() => document.querySelector("[data-dock-ws='" + ws + "']"), "no workspace menu");
          const t0 = performance.now();
          document.querySelector("[data-dock-ws='" + ws + "']").click();
          await until(() => document.querySelector("[data-dock-menu-button='ws']")?.textContent.length && !document.querySelector("[data-dock-menu='ws']") && document.querySelector("[data-dock] [data-timeline]"), "the workspace did not stand");
          await frame();
          (times[ws] ??= []).push(performance.now() - t0);
        }
      return times;`,
    );
    for (const ws of WORKSPACES) console.log(`workspace ${ws}: median ${median(times[ws]).toFixed(0)} ms over ${times[ws].length} switches`);
  } finally {
    await program.stop();
  }
});
