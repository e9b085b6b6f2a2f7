// The generated document and the page helpers of the manage benchmarks.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startProgram, storageWith, waitForBridge } from "../lib/session.js";

export { FRAMES, median, option } from "../lib/bench.js";

const pad = (n) => String(n).padStart(2, "0");
const keyOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const dayFrom = (shift) => {
  const d = new Date();
  d.setDate(d.getDate() + shift);
  return keyOf(d);
};

const SPREAD = [{ status: "todo" }, { status: "doing" }, { status: "done", done: true }];

/**
 * A document of `count` tasks: repeating, multi-day, with slots, and timed, around today.
 * With `spread` they are spread over the board's columns (to do, in progress, done) instead of all waiting to be done.
 */
export function generatedManageDoc(count, { spread = false } = {}) {
  const projects = Array.from({ length: 40 }, (_, i) => ({ id: `p${i}`, name: `Проект ${i}`, parentId: i >= 10 ? `p${i % 10}` : null, color: "#7A8FD4" }));
  const tasks = [];
  for (let i = 0; i < count; i += 1) {
    const date = dayFrom((i % 90) - 45);
    const base = { id: `t${i}`, title: `Задача ${i}`, projectId: `p${i % 40}`, estimate: 1 + (i % 3), ...(spread ? SPREAD[i % 3] : {}) };
    if (i % 10 === 0) tasks.push({ ...base, date, repeat: { freq: i % 20 === 0 ? "daily" : "weekly", days: [0, 2, 4] } });
    else if (i % 4 === 0) tasks.push({ ...base, date, endDate: dayFrom((i % 90) - 42) });
    else if (i % 4 === 1) tasks.push({ ...base, slots: [{ id: `s${i}a`, date, startMin: 540, endMin: 600 }, { id: `s${i}b`, date: dayFrom((i % 90) - 43) }] });
    else tasks.push({ ...base, date, startMin: 600 + (i % 8) * 30, endMin: 630 + (i % 8) * 30 });
  }
  // Sounds off: a closing tick plays a tone, and making its audio context is not the repaint.
  return { schemaVersion: 19, projects, tasks, notes: [], settings: { wizardDone: true, sounds: false }, workspaces: { active: "manage" } };
}

/**
 * Runs `work(session)` against the program started on a generated document of
 * `tasks` tasks (made with `docOptions`) in a scratch folder that goes away afterwards; a failure sets
 * the exit code.
 */
export function benchOnDocument(name, tasks, work, docOptions = {}) {
  const scratch = mkdtempSync(path.join(os.tmpdir(), `qn-${name}-`));
  const run = async () => {
    const store = storageWith(path.join(scratch, "store"), generatedManageDoc(tasks, docOptions));
    const program = await startProgram({ env: store.env });
    try {
      await waitForBridge(program.session);
      await program.session.manage().setTimeouts({ script: 600000 });
      await work(program.session);
    } finally {
      await program.stop();
    }
  };
  return run()
    .catch((e) => {
      console.error(e);
      process.exitCode = 1;
    })
    .finally(() => rmSync(scratch, { recursive: true, force: true }));
}
