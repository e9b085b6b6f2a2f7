// Benchmark of a first start in a fresh home (no storage folder yet): from the
// program's process start to the first painted frame of the first screen a
// new user sees (the wizard's welcome step; an older build's storage gate is
// measured the same way). It prints the figures and checks only that the
// screen showed: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/first-run-bench.js [--rounds 3]
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { FRAMES, median, option } from "../lib/bench.js";
import { pageValue, startProgram, waitForBridge } from "../lib/session.js";

const ROUNDS = option("--rounds", 3);
const TICKS_PER_SECOND = 100;

/** When the process started, in ms of the wall clock (to the kernel's 10 ms tick). */
function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const ticks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  const uptime = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  const boot = Date.now() - uptime * 1000;
  return boot + (ticks * 1000) / TICKS_PER_SECOND;
}

const WATCH = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "lib", "screenWatch.py");

/** Starts the screen watch; `stop()` answers the time of the grid's last change (the screen settled). */
function watchScreen() {
  const child = spawn("python3", [WATCH], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  const gone = new Promise((r) => child.once("exit", r));
  return {
    async stop() {
      child.kill("SIGTERM");
      await gone;
      const lines = out.trim().split("\n").filter(Boolean);
      return lines.length > 0 ? Number(lines[lines.length - 1].split(" ")[0]) : null;
    },
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function round() {
  const watch = watchScreen();
  await sleep(300);
  const program = await startProgram();
  try {
    const pid = program.pid();
    if (!pid) throw new Error("the program's process was not found");
    const started = processStartMs(pid);
    await waitForBridge(program.session);
    const page = await pageValue(program.session, `${FRAMES}
      const screen = () => document.querySelector('[data-wizard-step="welcome"], [data-screen="storage-gate"]');
      await until(() => !!screen(), "neither the wizard nor the storage gate showed");
      const stamp = (name) => performance.getEntriesByName(name)[0];
      // The wizard stamps its welcome step two frames after it rendered.
      if (screen().dataset.wizardStep) await until(() => !!stamp("qn:welcome-painted"), "the welcome step was not stamped", 10000);
      const painted = stamp("qn:welcome-painted");
      const fcp = performance.getEntriesByType("paint").find((p) => p.name === "first-contentful-paint");
      return {
        screen: screen().dataset.wizardStep ? "wizard" : "storage-gate",
        painted: painted ? performance.timeOrigin + painted.startTime : null,
        fcp: fcp ? performance.timeOrigin + fcp.startTime : null,
      };
    `);
    // Still for a while: the last change of the screen was the screen drawn.
    await sleep(1500);
    const settled = await watch.stop();
    return {
      screen: page.screen,
      settled: settled === null ? null : settled - started,
      painted: page.painted === null ? null : page.painted - started,
      fcp: page.fcp === null ? null : page.fcp - started,
    };
  } finally {
    await watch.stop().catch(() => null);
    await program.stop();
  }
}

const shown = (list) => (list.length === 0 ? "—" : `median ${median(list).toFixed(0)} ms (${list.map((v) => v.toFixed(0)).join("/")})`);

async function main() {
  const rounds = [];
  for (let i = 0; i < ROUNDS; i += 1) rounds.push(await round());
  const screen = rounds[0].screen;
  if (process.argv.includes("--verbose")) console.log(JSON.stringify(rounds));
  console.log(`first start, screen: ${screen}`);
  console.log(`  process start → screen drawn and still: ${shown(rounds.map((r) => r.settled).filter((v) => v !== null))}`);
  console.log(`  process start → first contentful paint: ${shown(rounds.map((r) => r.fcp).filter((v) => v !== null))}`);
  if (screen === "wizard") console.log(`  process start → welcome step painted: ${shown(rounds.map((r) => r.painted).filter((v) => v !== null))}`);
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
