// Runs every benchmark once at a size that takes seconds, so that none of
// them rots between the full runs (`npm run bench`): each must still start
// the program, do its work and check what it checks. The figures they print
// at this size mean nothing. A benchmark that fails fails this run.
//
//   QN_PROGRAM=<program> node bench/smoke.js [name …]
//   node bench/smoke.js --list       (the scripts, one a line)
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

// Each benchmark with the smallest inputs that still take its every path (a
// database of more than 40 rows, say, is the one that lists them in a window).
const SMOKE = [
  ["asset-bench.js", "--mib", "8", "--runs", "1"],
  ["channel-bench.js", "--pairs", "1", "--tasks", "400", "--rects", "5000", "--text-mib", "8"],
  ["upload-bench.js", "--mib", "16"],
  ["unit-wake-bench.js", "--pairs", "1", "--items", "200"],
  ["import-bench.js", "--files", "20", "--rounds", "1"],
  ["three-bench.js", "--pairs", "1", "--triangles", "20000", "--frames", "10"],
  ["explorer-bench.js", "--rounds", "1", "--entries", "200", "--items", "100", "--frames", "20"],
  ["manage-bench.js", "--tasks", "200", "--ticks", "2"],
  ["editor-import-bench.js", "--files", "2"],
  ["transfer-bench.js", "--tasks", "5", "--files", "50"],
  ["settings-bench.js", "--rounds", "1"],
  ["support-bench.js", "--tickets", "20", "--messages", "60", "--rounds", "1"],
  ["notes-editor-bench.js", "--blocks", "50", "--keys", "3"],
  ["manage-views-bench.js", "--tasks", "200", "--rounds", "1", "--moves", "2", "--edits", "1"],
  ["money-bench.js", "--rounds", "1"],
  ["assistant-stream-bench.js", "--pieces", "20", "--cancels", "1"],
  ["notes-blocks-bench.js", "--blocks", "50", "--rows", "60", "--rounds", "1"],
  ["settings-pages-bench.js", "--rounds", "1"],
  ["editor-export-bench.js", "--clips", "10", "--titles", "2", "--masked", "2"],
  ["timeline-bench.js", "--clips", "100", "--seconds", "0.2"],
  ["timeline-wheel-bench.js", "--clips", "20,40", "--steps", "2"],
  ["graph-bench.js", "--cards", "50", "--frames", "3"],
  ["canvas-bench.js", "--items", "400", "--seconds", "0.2"],
  ["first-run-bench.js", "--rounds", "1"],
  ["object-tabs-bench.js", "--tasks", "100", "--pages", "50", "--rounds", "1"],
  ["viewer-bench.js", "--seconds", "1", "--height", "360"],
  ["review-bench.js", "--seconds", "1", "--drawings", "20"],
  ["engine-bench.js", "--frames", "2"],
  ["audio-voices-bench.js", "--seconds", "1", "--voices", "2"],
  ["decode-bench.js", "--frames", "5", "--height", "360"],
  ["fx-bench.js", "--runs", "1", "--types", "mosaic", "--height", "180"],
  ["gpu-export-bench.js", "--seconds", "0.2", "--height", "180"],
  // Two pairs, so that a second export pair runs after the first closed its devices.
  ["export-memory-bench.js", "--pairs", "2", "--seconds", "1", "--height", "180"],
  ["dock-bench.js", "--clips", "50", "--rounds", "1"],
  // One round takes every step of the soak once; the machine running the
  // smokes is loaded enough without a burner. A third of the clips' length and
  // a small composition keep its background work and exports short.
  ["soak-bench.js", "--rounds", "1", "--plain", "1", "--burners", "0", "--scale", "0.34", "--height", "180", "--play", "0"],
  // The soak's export pair already runs a GPU export beside the rest.
  ["crash-sequences.js", "--runs", "1", "--settle", "0", "--watch", "1", "--burners", "0", "--only", "drop,ruler,notes", "--scale", "0.34"],
];

// A smoke run that hangs must not hold CI: each benchmark is ended after this,
// or after its own longer bound (the soak runs a minute of work besides its
// setup and reopening, the crash sequences start the program five times).
const LIMIT_MS = 300000;
const OWN_LIMIT_MS = { "soak-bench.js": 900000, "crash-sequences.js": 900000 };

function runOne([script, ...args]) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(process.execPath, [path.join(here, script), ...args], { stdio: "inherit" });
    const limit = OWN_LIMIT_MS[script] ?? LIMIT_MS;
    const timer = setTimeout(() => {
      console.error(`${script}: no end within ${limit / 1000} s, ended`);
      child.kill("SIGTERM");
      setTimeout(() => child.kill("SIGKILL"), 5000).unref();
    }, limit);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ script, ok: code === 0, why: signal ?? `exit ${code}`, seconds: (Date.now() - started) / 1000 });
    });
  });
}

if (process.argv[2] === "--list") {
  for (const [script] of SMOKE) console.log(script);
  process.exit(0);
}
const only = process.argv.slice(2);
const chosen = only.length ? SMOKE.filter(([script]) => only.some((name) => script.startsWith(name))) : SMOKE;
if (only.length && chosen.length === 0) {
  console.error(`no benchmark is named ${only.join(", ")}`);
  process.exit(2);
}
const results = [];
for (const entry of chosen) {
  console.log(`--- ${entry.join(" ")}`);
  results.push(await runOne(entry));
}
console.log("\nbenchmark smoke runs:");
for (const r of results) console.log(`  ${r.ok ? "ok  " : "FAIL"} ${r.script.padEnd(26)} ${r.seconds.toFixed(1).padStart(6)} s${r.ok ? "" : `  (${r.why})`}`);
const failed = results.filter((r) => !r.ok).length;
console.log(`benchmark smoke: ${results.length} run, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
