// Benchmark of the editor's export in the real window: a composition of
// generated clips (solids, animated counters, masked clips) flattened by the
// editor, against the native export of the records it made, in the same run.
// It prints both times and their ratio and checks only that the file was
// written: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/editor-export-bench.js [--clips 2000] [--titles 20] [--masked 100]
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until } from "../lib/x11.js";

const CLIPS = option("--clips", 2000);
const TITLES = option("--titles", 20);
const MASKED = option("--masked", 100);
const LANES = 4;
const LENGTH = 0.2;

const lin = (t, v) => ({ t, v, ki: "lin", eo: [1 / 3, 1 / 3], ei: [2 / 3, 2 / 3] });
const track = (id, kind) => ({ id, kind, name: id, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });

function composition() {
  const clips = [];
  for (let i = 0; i < CLIPS; i++) {
    const lane = i % LANES;
    const at = Math.floor(i / LANES) * LENGTH;
    const id = `c${i}`;
    if (i < TITLES) {
      clips.push({ id, trackId: `v${lane}`, at, in: 0, out: 1, z: i, gen: { type: "counter", from: 0, to: 99, prog: 0, size: 40 }, kf: { "gen:prog": [lin(0, 0), lin(1, 100)] } });
      continue;
    }
    const masked = i < TITLES + MASKED;
    clips.push({
      id, trackId: `v${lane}`, at, in: 0, out: LENGTH, z: i, opacity: 0.5,
      gen: { type: "solid", color: `#${(i * 2654435761 % 0xffffff).toString(16).padStart(6, "0")}` },
      ...(masked ? { masks: [{ id: `m${i}`, shape: "ellipse", x: 40, y: 20, w: 80, h: 50 }] } : {}),
    });
  }
  return {
    id: "bench", name: "bench", fps: 25, w: 160, h: 90, snap: true, folderId: null, cref: null, master: 1, durMode: "auto", durSec: 0, bg: null,
    tracks: Array.from({ length: LANES }, (_, i) => track(`v${i}`, "video")), clips, transitions: [], adjust: [], guides: [], markers: [], groups: null, range: null, shutterAngle: 180, shutterPhase: -90,
  };
}

runInScratch("qn-edit-export-bench-", async (scratch) => {
  const work = path.join(scratch, "work");
  mkdirSync(work, { recursive: true });
  const doc = {
    schemaVersion: 19,
    tasks: [{ id: "k1", title: "Bench", status: "todo", originalPath: work, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] }],
    notes: [], media: [], settings: { wizardDone: true },
    workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
  };
  const store = storageWith(path.join(scratch, "store"), doc);
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    // A flattening and an export of this size outlast the default bound of a page script.
    await session.manage().setTimeouts({ script: 900000 });
    await until(() => session.executeScript("return !!window.__qnTest.editor;"), "the editor did not show", 60000);
    const comp = composition();
    await pageValue(session, "const p = window.__qnTest.editor.project(); return window.__qnTest.editor.commitProject({ ...p, timelines: [arguments[0]], openComps: ['bench'], activeId: 'bench' });", comp);
    const flat = await pageValue(session, "return window.__qnTest.editor.flatten('bench', 'bench');");
    assert.equal(flat.clips.length, CLIPS, "not every clip was flattened");
    console.log(`editor flattening of ${CLIPS} clips (${TITLES} animated titles, ${MASKED} masked): ${(flat.ms / 1000).toFixed(2)} s`);
    const started = performance.now();
    const made = await pageValue(session, "return await window.__qnTest.invoke('ffmpeg_export', { job: 'bench-export', spec: arguments[0], clips: arguments[1], adjust: arguments[2] });", flat.spec, flat.clips, flat.adjust).catch((e) => {
      const log = path.join(store.root, "files", "_export", "last-render-error.log");
      if (existsSync(log)) console.error(readFileSync(log, "utf8").split("\n").slice(-40).join("\n"));
      throw e;
    });
    const encoded = performance.now() - started;
    assert.ok(existsSync(made.path), made.path);
    console.log(`native export of its records: ${(encoded / 1000).toFixed(2)} s; flattening / export ${(flat.ms / encoded).toFixed(3)}`);
  } finally {
    await program.stop();
  }
});
