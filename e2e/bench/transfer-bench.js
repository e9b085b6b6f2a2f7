// Benchmark of the export of the work as a folder in the real window: a
// generated work of 200 task folders and 20,000 files exported with collect,
// against one `cp -r` of the same task folders in the same run, then the same
// export again (everything unchanged, so skipped). It prints the times and the
// ratio and checks only that every file arrived: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/transfer-bench.js [--tasks 200] [--files 20000]
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
import os from "node:os";
import path from "node:path";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 && process.argv[at + 1] ? Number(process.argv[at + 1]) : fallback;
};
const TASKS = option("--tasks", 200);
const FILES = option("--files", 20000);
const SIZE = 2048;

function generate(work) {
  const units = [];
  const perTask = Math.ceil(FILES / TASKS);
  for (let i = 0; i < TASKS; i += 1) {
    const unit = unitOnDisk(work, { id: `u${i}`, name: `Задача ${i}` });
    const media = path.join(unit.root, "Исходники");
    mkdirSync(media, { recursive: true });
    // The work file counts as one of the task's files.
    for (let f = 1; f < perTask; f += 1) writeFileSync(path.join(media, `f${f}.bin`), randomBytes(SIZE));
    units.push(unit);
  }
  return units;
}

async function main(scratch) {
  const work = path.join(scratch, "work");
  const units = generate(work);
  const store = storageWith(path.join(scratch, "store"), unitsDocument(units, { active: "u0", area: "manage" }));
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.wait(() => session.executeScript("return window.__qnTest.store?.getState().data != null;"), 60000, "the store did not load");
    await session.manage().setTimeouts({ script: 1800000 });
    const run = () =>
      pageValue(session, `
        const started = performance.now();
        const r = await window.__qnTest.transfer.runExport(window.__qnTest.store.getState().data, { level: "saves", collect: true, root: arguments[0], app: "bench" }).promise;
        return { ms: performance.now() - started, copied: r.copied, skipped: r.skipped, failed: r.failed.length, items: r.items };`, path.join(scratch, "out"));
    const first = await run();
    assert.equal(first.failed, 0);
    assert.equal(first.copied, first.items);
    const again = await run();
    assert.equal(again.skipped, again.items);
    const cpStarted = performance.now();
    const cp = spawnSync("cp", ["-r", ...units.map((u) => u.root), path.join(scratch, "cp")], { timeout: 1800000 });
    const cpMs = performance.now() - cpStarted;
    assert.equal(cp.status, 0, String(cp.stderr));
    assert.ok(!existsSync(path.join(scratch, "out", "ЭКСПОРТ-НЕ-ЗАВЕРШЁН.txt")));
    console.log(
      `export of ${TASKS} tasks, ${first.items} files of ${SIZE} B with collect: ${first.ms.toFixed(0)} ms, ` +
        `cp -r of the same task folders ${cpMs.toFixed(0)} ms, ratio ${(first.ms / cpMs).toFixed(2)}; ` +
        `the same export again (all ${again.skipped} skipped) ${again.ms.toFixed(0)} ms`,
    );
  } finally {
    await program.stop();
  }
}

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-transfer-bench-"));
mkdirSync(path.join(scratch, "cp"), { recursive: true });
main(scratch)
  .catch((e) => {
    console.error(e);
    process.exitCode = 1;
  })
  .finally(() => rmSync(scratch, { recursive: true, force: true }));
