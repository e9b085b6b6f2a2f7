// Benchmark of the project explorer and the project panel in the real
// window, in the 3D area's side panel: the explorer listing and drawing a
// work folder of 20,000 entries against the folder listing command alone on
// the same folder in the same run, in interleaved rounds; and the project
// panel with 10,000 items, the time to its first drawing and the frame time
// while its list scrolls. It prints the figures and checks only that every
// entry and item is in its list and drawn once scrolled into view: a figure,
// never failing on timing.
//
// --frames sets how many frames the panel's list scrolls (120), half as many
// traced at rest before.
//
//   QN_PROGRAM=<program> node bench/explorer-bench.js [--rounds 3] [--entries 20000] [--items 10000] [--frames 120]
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { framesScript, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 && process.argv[at + 1] ? Number(process.argv[at + 1]) : fallback;
};
const ROUNDS = option("--rounds", 3);
const ENTRIES = option("--entries", 20000);
const ITEMS = option("--items", 10000);
const FRAME_COUNT = option("--frames", 120);
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
const pct = (list, p) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * p))];

// In the page: waits frame by frame for a state, bounded.
const FRAMES = `${framesScript(600000)}
  // React's setter, so the select's change reaches its handler.
  const choose = (select, value) => {
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, value);
    select.dispatchEvent(new Event("change", { bubbles: true }));
  };
`;

async function main(scratch) {
  const scene = { id: "s1", name: "Сцена 1", type: "three", content: JSON.stringify({ v: 1, objects: [], activeId: null }) };
  const unit = unitOnDisk(path.join(scratch, "work"), { id: "u1", name: "Папка", three: [scene] });
  // The work file is one entry of the listing too.
  for (let i = 0; i < ENTRIES - 1; i += 1) writeFileSync(path.join(unit.root, `кадр_${String(i).padStart(5, "0")}.png`), "");
  const store = storageWith(path.join(scratch, "store"), unitsDocument([unit], { active: "u1", area: "three" }));
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 600000 });
    await pageValue(session, `${FRAMES}
      await until(() => window.__qnTest.store?.getState().data != null, "the store did not load");
      document.querySelector("[data-area-btn='three']")?.click();
      await until(() => !!document.querySelector("[data-area-side-panel] [data-side-tab='explorer']"), "the 3D area shows no side panel");
      document.querySelector("[data-side-tab='explorer']").click();
      await until(() => !!document.querySelector("[data-disk-explorer][data-fx-place='project'] [data-fx-listed]"), "the explorer did not list the folder");
      return true;`);

    const explorer_ms = [];
    let drawnRows = 0;
    const scan_ms = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      const drawn = await pageValue(session, `${FRAMES}
        const N = arguments[0];
        const select = document.querySelector("[data-fx-places]");
        const away = [...select.options].map((o) => o.value).find((v) => v !== "project");
        choose(select, away);
        await until(() => !!document.querySelector("[data-disk-explorer][data-fx-place=" + JSON.stringify(away) + "] [data-fx-listed]"), "the other place was not listed");
        const started = performance.now();
        choose(document.querySelector("[data-fx-places]"), "project");
        await until(() => document.querySelector("[data-disk-explorer][data-fx-place='project'] [data-fx-listed]")?.dataset.fxListed === String(N), "the folder was not listed whole");
        await frame();
        await frame();
        const ms = performance.now() - started;
        const list = document.querySelector("[data-disk-explorer] .qn-fx__list");
        const rows = document.querySelectorAll("[data-disk-explorer] [data-fx-row]").length;
        // Only the rows in view are drawn: the last entry is drawn once the list is scrolled to its end.
        // The list draws on its scroll event, a frame or more later on a busy machine: wait for the drawing, bounded.
        const lastDrawn = () => [...document.querySelectorAll("[data-disk-explorer] [data-fx-row]")].map((r) => r.dataset.fxRow).sort().pop();
        const wanted = arguments[1];
        list.scrollTop = list.scrollHeight;
        await until(() => lastDrawn()?.endsWith(wanted), "the list did not draw its last entry", 10000).catch(() => undefined);
        const last = lastDrawn();
        list.scrollTop = 0;
        return { ms, rows, lines: Number(list.dataset.fxLines), last };`, ENTRIES, `кадр_${String(ENTRIES - 2).padStart(5, "0")}.png`);
      assert.equal(drawn.lines, ENTRIES, "every entry is a line of the list");
      assert.ok(drawn.rows > 0 && drawn.rows < ENTRIES, "the rows in view are drawn, not every entry");
      assert.ok(drawn.last?.endsWith(`кадр_${String(ENTRIES - 2).padStart(5, "0")}.png`), `the list scrolls to its last entry (${drawn.last})`);
      drawnRows = drawn.rows;
      explorer_ms.push(drawn.ms);
      scan_ms.push(await pageValue(session, `
        const started = performance.now();
        const listed = await window.__qnTest.invoke("projfs_scan", { dir: arguments[0] });
        if (!Array.isArray(listed) || listed.length !== arguments[1]) throw new Error("the listing is not whole: " + (listed?.length ?? listed));
        return performance.now() - started;`, unit.root, ENTRIES));
    }

    const e = median(explorer_ms);
    const s = median(scan_ms);
    console.log(
      `explorer listing and drawing ${ENTRIES} entries: median ${e.toFixed(0)} ms, projfs_scan of the same folder alone ${s.toFixed(0)} ms, ratio ${(e / s).toFixed(1)} (${drawnRows} rows drawn); ` +
        `rounds ${explorer_ms.map((v) => v.toFixed(0)).join("/")} against ${scan_ms.map((v) => v.toFixed(0)).join("/")} ms`,
    );
    // The panel: the items put into the awake work, its list drawn afresh each round.
    await pageValue(session, `${FRAMES}
      const N = arguments[0];
      await until(() => window.__qnTest.store.getState().data.units.find((u) => u.id === "u1")?.asleep !== true, "the work did not wake");
      const items = Array.from({ length: N }, (_, i) => ({
        id: "it" + i, kind: "file", name: "кадр_" + String(i).padStart(5, "0") + ".png", media: "m" + i,
        at: "2026-01-01T00:00:00.000Z", size: 1024 * (i % 900 + 1), bin: null,
      }));
      const s = window.__qnTest.store.getState();
      s.persist({ ...s.data, units: s.data.units.map((u) => (u.id === "u1" ? { ...u, items } : u)) });
      return true;`, ITEMS);
    const first_ms = [];
    let panelRows = 0;
    const frames = [];
    const idleFrames = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      const answer = await pageValue(session, `${FRAMES}
        const [N, steps] = arguments;
        document.querySelector("[data-side-tab='explorer']").click();
        await until(() => !document.querySelector("[data-project-panel]"), "the panel did not close");
        const started = performance.now();
        document.querySelector("[data-side-tab='project']").click();
        // The scene page is an item of the panel too.
        await until(() => Number(document.querySelector("[data-project-panel] [data-pp-count]")?.dataset.ppCount ?? 0) >= N, "the panel did not list every item");
        await frame();
        await frame();
        const first = performance.now() - started;
        const rows = document.querySelectorAll("[data-project-panel] [data-pp-item^='it']").length;
        const list = document.querySelector("[data-project-panel] .qn-pp__list");
        const room = list.scrollHeight - list.clientHeight;
        // The same frames without scrolling: what the machine gives any page now.
        const idle = [];
        let was = performance.now();
        for (let i = 0; i < steps / 2; i += 1) {
          await frame();
          const now = performance.now();
          idle.push(now - was);
          was = now;
        }
        const deltas = [];
        let last = performance.now();
        for (let i = 0; i < steps; i += 1) {
          list.scrollTop = (room * (i + 1)) / steps;
          await frame();
          const now = performance.now();
          deltas.push(now - last);
          last = now;
        }
        const end = [...document.querySelectorAll("[data-project-panel] [data-pp-item^='it']")].map((r) => r.dataset.ppItem);
        return { first, rows, room, deltas, idle, end };`, ITEMS, FRAME_COUNT);
      assert.ok(answer.rows > 0 && answer.rows < ITEMS, "the rows in view are drawn, not every item");
      // By name the last item is the last frame; the scene page sorts after the files.
      assert.ok(answer.end.includes("it" + (ITEMS - 1)), "the list scrolled to its last item draws it");
      panelRows = answer.rows;
      assert.ok(answer.room > 0, "the panel's list scrolls");
      first_ms.push(answer.first);
      frames.push(...answer.deltas);
      idleFrames.push(...answer.idle);
    }

    console.log(
      `project panel with ${ITEMS} items (${panelRows} rows drawn): first drawing median ${median(first_ms).toFixed(0)} ms (rounds ${first_ms.map((v) => v.toFixed(0)).join("/")}); ` +
        `scrolling frame time median ${median(frames).toFixed(1)} ms, p95 ${pct(frames, 0.95).toFixed(1)} ms, worst ${Math.max(...frames).toFixed(1)} ms over ${frames.length} frames; ` +
        `the same page not scrolling: median ${median(idleFrames).toFixed(1)} ms a frame`,
    );
  } finally {
    await program.stop();
  }
}

runInScratch("qn-explorer-bench-", main);
