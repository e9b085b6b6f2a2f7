// Benchmark of a task work unit's wake and sleep in the real window, with a
// 20 MB work file (7,600 items on each of its boards, `--items`), in
// interleaved pairs of program and floor:
//   wake:  wakeUnit with the time of each stage from its progress record,
//          against unit_home_read of the same file plus parsing its entries;
//   sleep: sleepUnit (the write with its read-back check), against
//          unit_home_write of the same entries alone.
// It prints the medians and both ratios and checks only that the unit came
// back whole: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/unit-wake-bench.js [--pairs 5] [--items 7600]
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { option } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const PAIRS = option("--pairs", 5);
const ITEMS = option("--items", 7600);

// Canvas boards of Russian text items, about 20 MB of entries in all at the full size.
function bigCanvas() {
  const words = "съешь же ещё этих мягких французских булок да выпей чаю".split(" ");
  return Array.from({ length: 8 }, (_, p) => ({
    id: `c${p}`, name: `Холст ${p + 1}`, type: "canvas",
    content: JSON.stringify({ v: 2, items: Array.from({ length: ITEMS }, (_, i) => ({
      id: `i${p}-${i}`, type: "text", x: i % 977, y: i % 613, text: `${words[i % words.length]} ${words.join(" ")}`.repeat(2),
    })) }),
  }));
}

async function main(scratch) {
  const big = unitOnDisk(path.join(scratch, "work"), { id: "big", name: "Большая", canvas: bigCanvas() });
  const small = unitOnDisk(path.join(scratch, "work"), { id: "small", name: "Малая" });
  const bytes = statSync(big.file).size;
  const store = storageWith(path.join(scratch, "store"), unitsDocument([small, big], { active: "small", settings: { maxActiveUnits: 0 } }));
  const program = await startProgram({ env: store.env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.wait(() => session.executeScript("return window.__qnTest.store?.getState().data != null;"), 60000, "the store did not load");
    await session.manage().setTimeouts({ script: 600000 });
    await pageValue(session, `
      const q = window.__qnTest;
      const ops = { getDoc: () => q.store.getState().data, persist: (d) => q.store.getState().persist(d), flush: () => q.store.getState().flush() };
      window.__bench = { q, ops, median: (l) => [...l].sort((a, b) => a - b)[l.length >> 1] };
      return true;`);
    const rows = [];
    for (let i = 0; i < PAIRS; i += 1) {
      rows.push(await pageValue(session, `
        const { q, ops } = window.__bench;
        const args = ${JSON.stringify({ root: big.root, file: big.file })};
        const now = () => performance.now();
        // The floor of a wake: the read and a parse of every entry.
        let t = now();
        const entries = await q.invoke("unit_home_read", args);
        for (const text of Object.values(entries)) JSON.parse(text);
        const readFloor = now() - t;

        const marks = [];
        const off = q.units.wakeProgress.subscribe((s) => { if (s.current) marks.push([s.current.stage, now()]); });
        t = now();
        const woke = await q.units.wakeUnit("big", ops);
        const wake = now() - t;
        off();
        if (!woke.ok) throw new Error("wake failed: " + woke.why);
        const stages = {};
        const first = new Map();
        for (const [stage, at] of marks) if (!first.has(stage)) first.set(stage, at);
        const list = [...first.entries()];
        for (let k = 0; k < list.length; k += 1) stages[list[k][0]] = (list[k + 1]?.[1] ?? t + wake) - list[k][1];

        // The unit must be written again: one edit, then the checked write of the sleep.
        const doc = q.store.getState().data;
        q.store.getState().persist({ ...doc, units: doc.units.map((u) => u.id === "big" ? { ...u, name: "Большая " + ${i} } : u) });
        await q.store.getState().flush();
        const again = q.store.getState().data;
        q.store.getState().persist({ ...again, units: again.units.map((u) => u.id === "big" ? { ...u, name: "Большая" } : u) });
        t = now();
        const slept = await q.units.sleepUnit("big", ops);
        const sleep = now() - t;
        if (!slept.ok) throw new Error("sleep failed: " + slept.why);

        t = now();
        await q.invoke("unit_home_write", { ...args, entries });
        const writeFloor = now() - t;
        return { readFloor, wake, stages, sleep, writeFloor, canvases: Object.keys(entries).length };
      `));
    }
    for (const r of rows) assert.equal(r.canvases >= 7, true);
    const med = (key) => rows.map((r) => r[key]).sort((a, b) => a - b)[rows.length >> 1];
    const stageMed = (s) => rows.map((r) => r.stages[s] ?? 0).sort((a, b) => a - b)[rows.length >> 1];
    const f = (ms) => `${ms.toFixed(0)} ms`;
    console.log(`[unit-wake-bench] work file ${(bytes / 1e6).toFixed(1)} MB, ${PAIRS} pairs (medians)`);
    console.log(`  wake ${f(med("wake"))} (read ${f(stageMed("read"))}, parse ${f(stageMed("parse"))}, apply ${f(stageMed("apply"))}, draw ${f(stageMed("draw"))})`);
    console.log(`  unit_home_read + parse ${f(med("readFloor"))}; ratio ${(med("wake") / med("readFloor")).toFixed(2)}`);
    console.log(`  sleep ${f(med("sleep"))}; unit_home_write ${f(med("writeFloor"))}; ratio ${(med("sleep") / med("writeFloor")).toFixed(2)}`);
  } finally {
    await program.stop();
  }
}

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-unit-bench-"));
try {
  await main(scratch);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
