// Benchmark of the GPU effect kit in the real window: for each effect type,
// its passes on a 1920 × 1080 frame through the interface's engine (with the
// read-back), against the page's CSS filter drawing the same effect on a 2D
// canvas where the type has one (the others are drawn by the WebGL stage,
// which is the same engine). It prints the median milliseconds of both and
// their ratio beside the held list (on a machine without a graphics card
// both run on the processor: read them as proportions). A figure, never
// failing on timing.
//
//   QN_PROGRAM=<program> node bench/fx-bench.js [--runs 3] [--types mosaic,wave]
import { option } from "../lib/bench.js";
import { pageValue, startProgram, waitForBridge } from "../lib/session.js";

const RUNS = option("--runs", 3);
const at = process.argv.indexOf("--types");
const only = at > 0 && process.argv[at + 1] ? process.argv[at + 1].split(",") : null;
const [W, H] = [1920, 1080];

const program = await startProgram();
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
  const defaults = Object.fromEntries(plan.entries.map((e) => [e.entry, e.cases[0] ?? {}]));
  console.log(`effect kit on ${W} × ${H} (${ready.report.name}), median of ${RUNS} runs, milliseconds:`);
  for (const type of types.filter((t) => !only || only.includes(t))) {
    const b = await pageValue(s, "return await window.__qnTest.engine.benchEffect(...arguments);", type, defaults[type] ?? {}, W, H, RUNS);
    const gpu = b.gpuMs === null ? "—" : b.gpuMs.toFixed(1);
    const page = b.pageMs === null ? "stage" : b.pageMs.toFixed(1);
    const ratio = b.gpuMs !== null && b.pageMs ? (b.gpuMs / b.pageMs).toFixed(2) : "";
    console.log(`${type.padEnd(10)} passes ${String(b.passes ?? 0).padStart(3)}  gpu ${gpu.padStart(7)}  page ${page.padStart(7)}  ${ratio.padStart(5)}${held.includes(type) ? "  held" : ""}${b.error ? `  ${b.error}` : ""}`);
  }
} finally {
  await program.stop();
}
