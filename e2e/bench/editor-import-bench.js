// Benchmark of the editor's import in the real window: 100 generated clips
// brought in as sources (import into the task's folder, probes, job cards,
// then peaks and audio copies in the background), against the same probes
// and waveform reads run straight through the wrappers in the same run. It
// prints both times and their ratio and checks only that every source got
// its peaks: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/editor-import-bench.js [--files 100]
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until } from "../lib/x11.js";

const at = process.argv.indexOf("--files");
const FILES = at > 0 ? Number(process.argv[at + 1]) : 100;
const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-edit-import-bench-"));
const work = path.join(scratch, "work");
const input = path.join(scratch, "in");

function clips() {
  mkdirSync(input, { recursive: true });
  mkdirSync(work, { recursive: true });
  const first = path.join(input, "c0.mp4");
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-f", "lavfi", "-i", "sine=frequency=330",
    "-t", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", first], { timeout: 120000 });
  assert.equal(made.status, 0, String(made.stderr));
  // Distinct files of the same content: copies under their own names.
  const files = [first];
  for (let i = 1; i < FILES; i++) {
    const f = path.join(input, `c${i}.mp4`);
    spawnSync("cp", [first, f]);
    files.push(f);
  }
  return files;
}

const doc = {
  schemaVersion: 19,
  tasks: [{ id: "k1", title: "Bench", status: "todo", originalPath: work, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] }],
  notes: [],
  media: [],
  settings: { wizardDone: true },
  workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
};

const files = clips();
const store = storageWith(path.join(scratch, "store"), doc);
const program = await startProgram({ env: store.env });
try {
  const { session } = program;
  await waitForBridge(session);
  await until(() => session.executeScript("return !!window.__qnTest.editor;"), "the editor did not show", 60000);
  let started = performance.now();
  await session.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", files);
  await until(async () => (await pageValue(session, "return window.__qnTest.editor.project().sources.length;")) === FILES, "not every file became a source", 900000);
  const imported = performance.now() - started;
  await until(async () => {
    const p = await pageValue(session, "return window.__qnTest.editor.project();");
    return p.sources.length === FILES && p.sources.every((s) => s.peaks && s.aproxy);
  }, "not every source got its peaks and audio copy", 900000);
  const withJobs = performance.now() - started;
  started = performance.now();
  // In slices, so that no one page script runs past the driver's script time-out.
  for (let i = 0; i < files.length; i += 10)
    await pageValue(session, `for (const p of arguments[0]) {
        await window.__qnTest.invoke("ffmpeg_probe", { path: p });
        await window.__qnTest.invoke("ffmpeg_waveform", { path: p, buckets: 64 });
      } return true;`, files.slice(i, i + 10));
  const direct = performance.now() - started;
  console.log(`editor import of ${FILES} clips: sources ${imported.toFixed(0)} ms, with peaks and audio copies ${withJobs.toFixed(0)} ms; ` +
    `probes and waveforms straight through the wrappers ${direct.toFixed(0)} ms; ratio ${(withJobs / direct).toFixed(2)}`);
} finally {
  await program.stop();
  rmSync(scratch, { recursive: true, force: true });
}
