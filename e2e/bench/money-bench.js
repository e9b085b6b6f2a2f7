// Benchmark of the statistics page and the money page in the real window: a
// quarter of statistics over 10,000 tasks and 5,000 archive records, and the
// first paint of the estimate of a project with 2,000 logged tasks, each from
// its command until the frame after it shows. Prints the figures; checks only
// that each step did its work.
//
//   QN_PROGRAM=<program> node bench/money-bench.js [--rounds 3]
import assert from "node:assert/strict";
import path from "node:path";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { runInScratch } from "../lib/bench.js";
import { FRAMES, generatedManageDoc, median, option } from "./manageDoc.js";

const ROUNDS = option("--rounds", 3);

function moneyDoc() {
  const doc = generatedManageDoc(10000);
  const day = new Date().toISOString().slice(0, 10);
  doc.tasks.slice(0, 2000).forEach((t, i) => {
    t.projectId = "p0";
    t.billPhase = ["pre", "prod", "post", null][i % 4];
    t.log = [{ id: `a${i}`, d: day, h: 1 + (i % 5) }, { id: `b${i}`, d: day, h: 0.5, bill: i % 7 !== 0 }];
  });
  doc.projects[0].rate = 2000;
  doc.archive = Array.from({ length: 5000 }, (_, i) => ({ id: `ar${i}`, title: `Архив ${i}`, projectId: `p${i % 40}`, doneAt: new Date(Date.now() - (i % 200) * 86400000).toISOString(), logMinutes: 90 }));
  return doc;
}

runInScratch("money-bench", async (scratch) => {
  const store = storageWith(path.join(scratch, "store"), moneyDoc());
  const program = await startProgram({ env: store.env });
  try {
    const session = program.session;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 600000 });
    const out = await pageValue(session, `${FRAMES}
      const rounds = arguments[0];
      await until(() => !!document.querySelector("[data-manage-area]"), "no manage area");
      const run = (id) => window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "panel", id } }));
      const out = { stats: [], estimate: [], days: 0, rows: 0 };
      for (let i = 0; i < rounds; i += 1) {
        run("open_stats");
        await until(() => !!document.querySelector("[data-stats-kind='quarter']"), "no statistics page");
        let started = performance.now();
        document.querySelector("[data-stats-kind='quarter']").click();
        await until(() => document.querySelector("[data-stats-kind='quarter']").getAttribute("aria-selected") === "true" && document.querySelectorAll("[data-stats-day]").length > 31, "no quarter");
        await frame();
        out.stats.push(performance.now() - started);
        out.days = document.querySelectorAll("[data-stats-day]").length;
        document.querySelector("[data-stats-close]").click();
        await until(() => !document.querySelector("[data-stats-page]"), "the statistics stayed");
        started = performance.now();
        run("open_estimate");
        await until(() => document.querySelectorAll("[data-est-row]").length === 2000, "no estimate rows");
        await frame();
        out.estimate.push(performance.now() - started);
        out.rows = document.querySelectorAll("[data-est-row]").length;
        document.querySelector("[data-money-close]").click();
        await until(() => !document.querySelector("[data-money-page]"), "the money page stayed");
      }
      return out;`, ROUNDS);
    assert.ok(out.days > 31 && out.rows === 2000, JSON.stringify(out));
    const ms = (list) => `median ${median(list).toFixed(0)} ms (${list.map((x) => x.toFixed(0)).join(", ")})`;
    console.log(`statistics, quarter (${out.days} days) over 10000 tasks + 5000 archive records: ${ms(out.stats)}`);
    console.log(`estimate panel, first paint of ${out.rows} logged tasks: ${ms(out.estimate)}`);
  } finally {
    await program.stop();
  }
});
