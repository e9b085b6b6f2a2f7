// Benchmark of the GPU effect kit in the real window: for each effect type,
// its passes on a 1920 × 1080 frame (`--height` sets another, 16:9) through
// the interface's engine (with the read-back), against the page's filter
// drawing the same effect where the type has one (CSS, or the SVG filter of
// its vector form): its share of a drawn frame of a picture of that size's layer shown over the window, redrawn
// every frame (this web view's canvas ignores filters and applies one
// referenced by url only to what it paints itself, so they are timed on a
// layer holding a picture; the window shows 1600 × 1000 of it).
// The others are drawn by the WebGL stage, which is the same engine. Types
// drawn from a picture of their own get a generated one. It prints the median milliseconds of both and
// their ratio beside the held list (on a machine without a graphics card
// both run on the processor: read them as proportions). A figure, never
// failing on timing.
//
// Then the effect parity table (lib/parity.js) of every entry, or of the
// types given: each drawn on WebGL2 and through the GPU export against
// Debian's ffmpeg and the plain-code reference, written to QN_PARITY_TABLE
// when set (QN_PARITY_TABLE=<repo>/ui/src/media/fx/conformance.json
// regenerates the committed table the routing reads), else to a scratch
// file. A verdict that does not follow its figures, or (without
// QN_PARITY_TABLE) differs from the committed table, fails the run.
//
//   QN_PROGRAM=<program> node bench/fx-bench.js [--runs 3] [--types mosaic,wave] [--height 1080]
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { frameSize, option } from "../lib/bench.js";
import { committedDifferences, measureParity, parityFaults, writeTable } from "../lib/parity.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";

const RUNS = option("--runs", 3);
const at = process.argv.indexOf("--types");
const only = at > 0 && process.argv[at + 1] ? process.argv[at + 1].split(",") : null;
const { W, H } = frameSize();

// The parity run's GPU export writes into the storage root's export folder.
const base = mkdtempSync(path.join(os.tmpdir(), "qn-fx-bench-"));
const program = await startProgram({ env: storageWith(base, { schemaVersion: 19, tasks: [], notes: [] }).env });
try {
  const s = program.session;
  await waitForBridge(s);
  await s.wait(() => s.executeScript("return !!window.__qnTest.engine"), 20000, "no engine test hook");
  const ready = await pageValue(s, `
    const e = window.__qnTest.engine;
    e.allowSoftwareAdapter();
    return await e.ensureEngine({ features: { gpuEngine: { enabled: true, render: true } } });`);
  if (ready.state !== "ready") throw new Error(`engine: ${ready.reason}`);
  const { types, held } = await pageValue(s, "const e = window.__qnTest.engine; return { types: e.gpuEffectTypes(), held: e.heldTypes() };");
  const plan = await pageValue(s, "return window.__qnTest.engine.parityPlan();");
  const cases = Object.fromEntries(plan.entries.map((e) => [e.entry, e.cases]));
  console.log(`effect kit on ${W} × ${H} (${ready.report.name}), median of ${RUNS} runs, milliseconds (page: the page filter's share of a drawn frame; stage: no page filter, the WebGL stage draws these passes):`);
  for (const type of types.filter((t) => !only || only.includes(t))) {
    // The first parameter case that draws (the registry's defaults of a colour effect change nothing).
    let b = null;
    for (const params of cases[type] ?? [{}]) {
      b = await pageValue(s, "return await window.__qnTest.engine.benchEffect(...arguments);", type, params, W, H, RUNS);
      if (b.passes > 0 || b.error) break;
    }
    const gpu = b.gpuMs === null ? "—" : b.gpuMs.toFixed(1);
    const page = b.pageMs !== null ? b.pageMs.toFixed(1) : b.page === "нет фильтра страницы" ? "stage" : "n/a";
    const ratio = b.gpuMs !== null && b.pageMs ? (b.gpuMs / b.pageMs).toFixed(2) : "";
    console.log(`${type.padEnd(10)} passes ${String(b.passes ?? 0).padStart(3)}  gpu ${gpu.padStart(7)}  page ${page.padStart(7)}  ${ratio.padStart(5)}${held.includes(type) ? "  held" : ""}${b.error ? `  ${b.error}` : ""}`);
  }
  const run = await measureParity(s, { entries: only });
  const out = process.env.QN_PARITY_TABLE || path.join(os.tmpdir(), "qn-conformance.json");
  writeTable(run.table, out);
  console.log(`${run.lines.join("\n")}\nthe table written to ${out}`);
  if (process.env.QN_PARITY_TABLE) {
    const changed = committedDifferences(run.results, run.table);
    if (changed.length) console.log(`verdicts changed:\n${changed.join("\n")}`);
  }
  const faults = parityFaults(run, { againstCommitted: !process.env.QN_PARITY_TABLE });
  const health = await pageValue(s, "return window.__qnTest.engine.engineHealth();");
  for (const f of health.faults.filter((f) => f.kind === "shader" || f.kind === "pipeline")) faults.push(`engine fault: ${JSON.stringify(f)}`);
  if (faults.length) {
    console.error(`the parity run does not hold:\n${faults.join("\n")}`);
    process.exitCode = 1;
  }
} finally {
  await program.stop();
  rmSync(base, { recursive: true, force: true });
}
