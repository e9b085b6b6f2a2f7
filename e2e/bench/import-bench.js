// Benchmark of an import by path in the real window: 1,000 small files
// copied into a unit's folder (the plan, then the background copies one
// after another), against one `cp` of the same number of files in the same
// run, in interleaved rounds; and the floor of the program's own copy
// command (written through and flushed to disk) called back to back. It prints the medians and the ratio and checks
// only that every file arrived: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/import-bench.js [--rounds 3] [--files 1000]
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
import path from "node:path";
import { runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 && process.argv[at + 1] ? Number(process.argv[at + 1]) : fallback;
};
const ROUNDS = option("--rounds", 3);
const FILES = option("--files", 1000);
const SIZE = 4096;
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];

function sourceFiles(dir) {
  mkdirSync(dir, { recursive: true });
  return Array.from({ length: FILES }, (_, i) => {
    const file = path.join(dir, `f${i}.bin`);
    writeFileSync(file, randomBytes(SIZE));
    return file;
  });
}

function cpInto(files, dest) {
  mkdirSync(dest, { recursive: true });
  const started = performance.now();
  const done = spawnSync("cp", [...files, dest], { timeout: 300000 });
  const ms = performance.now() - started;
  assert.equal(done.status, 0, String(done.stderr));
  assert.equal(readdirSync(dest).length, files.length);
  return ms;
}

async function main(scratch) {
  const unit = unitOnDisk(path.join(scratch, "work"), { id: "u1", name: "Импорт" });
  const store = storageWith(path.join(scratch, "store"), unitsDocument([unit], { active: "u1" }));
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.wait(() => session.executeScript("return window.__qnTest.store?.getState().data != null;"), 60000, "the store did not load");
    await session.manage().setTimeouts({ script: 600000 });
    const program_ms = [];
    const cp_ms = [];
    const plan_ms = [];
    const floor_ms = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      const files = sourceFiles(path.join(scratch, "in", `r${round}`));
      const answer = await pageValue(session, `
        const started = performance.now();
        const answer = await window.__qnTest.importPaths("u1", arguments[0]);
        return { ...answer, ms: performance.now() - started };`, files);
      assert.deepEqual([answer.rows, answer.failed], [FILES, 0], JSON.stringify(answer));
      program_ms.push(answer.ms);
      plan_ms.push(answer.planMs);
      // The floor: the same native copy (written through and flushed) called back to back.
      const floorFiles = sourceFiles(path.join(scratch, "in", `floor${round}`));
      floor_ms.push(await pageValue(session, `
        const [files, dir] = arguments;
        const started = performance.now();
        for (const f of files) await window.__qnTest.placeFile(dir, f, false);
        return performance.now() - started;`, floorFiles, path.join(scratch, "floor", `r${round}`)));
      const copies = files.map((f) => path.join(scratch, "cp", `r${round}`, path.basename(f)));
      cp_ms.push(cpInto(files, path.dirname(copies[0])));
    }
    const placed = readdirSync(path.join(unit.root, "Исходники", "Документы")).filter((n) => n.endsWith(".bin")).length;
    assert.equal(placed, FILES * ROUNDS, "every file was copied into the unit's folder");
    const p = median(program_ms);
    const c = median(cp_ms);
    console.log(
      `import of ${FILES} files of ${SIZE} B by path in copy mode: median ${p.toFixed(0)} ms ` +
        `(${(p / FILES).toFixed(2)} ms a file, of which the plan ${median(plan_ms).toFixed(0)} ms), cp of the same files ${c.toFixed(0)} ms, ratio ${(p / c).toFixed(1)}; ` +
        `the native copies alone back to back ${median(floor_ms).toFixed(0)} ms, ratio ${(p / median(floor_ms)).toFixed(2)}; ` +
        `rounds ${program_ms.map((v) => v.toFixed(0)).join("/")} against ${cp_ms.map((v) => v.toFixed(0)).join("/")} ms`,
    );
  } finally {
    await program.stop();
  }
}

runInScratch("qn-import-bench-", main);
