// A crash of the real program names its place: the fatal-signal handler
// leaves crash_backtrace.txt beside crash_report.json, with a frame that
// names the failing function and its source file.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { invokeIn, processEnded, startProgram, waitForBridge } from "../lib/session.js";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, check, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const cases = [
  {
    where: "signal",
    message: "[в работе] fatal signal SIGSEGV",
    head: "QN Veduzade: fatal signal SIGSEGV (11)",
    fn: "qn::platform::fault_by_null_write",
    file: "src/platform/linux/fatal_signals.cpp",
  },
  {
    where: "abort",
    message: "[в работе] panic без сообщения (qn-test-crash)",
    head: "QN Veduzade: fatal signal SIGABRT (6)",
    fn: "qn::app::(anonymous namespace)::terminate_on_purpose",
    file: "src/app/lifecycle/lifecycle_test_commands.cpp",
  },
];

describe("crash backtrace", { timeout: 300000 }, () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-backtrace-"));
  after(() => rmSync(dir, { recursive: true, force: true }));

  for (const c of cases) {
    test(`qn_test_crash ${c.where} leaves the record and a backtrace naming ${c.fn}`, async () => {
      const config = path.join(dir, c.where);
      const settings = path.join(config, "com.vestra.kestrixapp");
      mkdirSync(settings, { recursive: true });
      const program = await startProgram({ env: { XDG_CONFIG_HOME: config } });
      try {
        await waitForBridge(program.session);
        const pid = await until("the program's process", () => program.pid(), 10000);
        // The answer may or may not come back before the process dies.
        await invokeIn(program.session, "qn_test_crash", { where: c.where }).catch(() => null);
        await until("the program to die", () => processEnded(pid));

        const record = JSON.parse(readFileSync(path.join(settings, "crash_report.json"), "utf8"));
        assert.equal(record.error_type, "panic");
        assert.equal(record.error_message, c.message);

        const tracePath = path.join(settings, "crash_backtrace.txt");
        assert.ok(existsSync(tracePath), "no crash_backtrace.txt beside the record");
        const trace = readFileSync(tracePath, "utf8");
        assert.ok(trace.startsWith(c.head), trace);
        const frame = trace.split("\n").find((line) => line.includes(` ${c.fn} at `) && line.includes(`${c.file}:`));
        assert.ok(frame, `no frame of ${c.fn} in ${c.file}:\n${trace}`);
        assert.match(frame, /^#\d+ 0x[0-9a-f]+ .+:\d+$/);
      } finally {
        await program.stop();
      }
    });
  }
});
