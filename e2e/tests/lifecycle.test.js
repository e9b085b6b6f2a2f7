// The program's life at its edges: a second start hands its project file to
// the running one, the tray's menu reaches the page, and the program ends
// with code 0 both through the exit path and at the end of the session.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { inPage, programPath, startProgram, stretched, waitForBridge, invokeIn } from "../lib/session.js";

const invoke = invokeIn;

// Counts the events of `name` the page receives, in window.__seen[name].
const watch = (session, name) =>
  inPage(session, `window.__seen = window.__seen || {}; window.__seen[${JSON.stringify(name)}] = 0;
    await window.__qnTest.listen(${JSON.stringify(name)}, () => { window.__seen[${JSON.stringify(name)}] += 1; });
    return true;`);
const seen = async (session, name) => (await inPage(session, `return window.__seen[${JSON.stringify(name)}];`)).value;

async function until(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what} within ${timeoutMs} ms`);
}

// Gone, or a zombie its parent has not reaped yet.
const processEnded = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0] === "Z";
  } catch {
    return true;
  }
};

describe("lifecycle", { timeout: 120000 }, () => {
  let scratch;
  let env;
  let first;

  before(async () => {
    scratch = mkdtempSync(path.join(os.tmpdir(), "qn-life-"));
    env = { XDG_RUNTIME_DIR: path.join(scratch, "run") };
    spawnSync("mkdir", ["-p", env.XDG_RUNTIME_DIR]);
    writeFileSync(path.join(scratch, "first.qnproject"), "{}");
    writeFileSync(path.join(scratch, "Second.QND"), "{}");
    first = await startProgram({ extraArgs: [path.join(scratch, "first.qnproject")], env });
    await waitForBridge(first.session);
  });

  after(async () => {
    await first?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the own project argument is pending once", async () => {
    assert.deepEqual(await invoke(first.session, "qnproject_pending"), { ok: true, value: [path.join(scratch, "first.qnproject")] });
    assert.deepEqual(await invoke(first.session, "qnproject_pending"), { ok: true, value: [] });
  });

  test("a second start hands its project file over and ends at once", async () => {
    await watch(first.session, "qnproject-open");
    const second = path.join(scratch, "Second.QND");
    // A start that built its own window would not end by itself: the limit would end it by a signal.
    const run = spawnSync(programPath(), [second], { env: { ...process.env, ...env, HOME: scratch }, timeout: stretched(60000) });
    assert.equal(run.signal, null, "the second start did not end by itself");
    assert.equal(run.status, 0, String(run.stderr));
    await until(async () => (await seen(first.session, "qnproject-open")) === 1, 5000, "no qnproject-open");
    assert.deepEqual(await invoke(first.session, "qnproject_pending"), { ok: true, value: [second] });
    assert.deepEqual(await invoke(first.session, "qnproject_pending"), { ok: true, value: [] });
  });

  test("the tray's menu items reach the page as events", async () => {
    await watch(first.session, "tray-quick-add");
    await watch(first.session, "tray-exit-requested");
    for (const id of ["tray-quick-add", "tray-exit", "tray-open", "tray-pomodoro"]) {
      assert.deepEqual(await invoke(first.session, "qn_test_tray", { id }), { ok: true, value: null });
    }
    await until(async () => (await seen(first.session, "tray-exit-requested")) === 1, 5000, "no tray-exit-requested");
    assert.equal(await seen(first.session, "tray-quick-add"), 1);
    // Choosing "Выход" asks the page; the program itself goes on.
    assert.deepEqual(await invoke(first.session, "qnproject_pending"), { ok: true, value: [] });
    assert.deepEqual(await invoke(first.session, "set_tray_pomodoro_label", { text: "" }), { ok: true, value: null });
    const refused = await invoke(first.session, "set_tray_pomodoro_label", {});
    assert.equal(refused.ok, false);
  });

  // The job never ends by itself, so the program's end shows that the wait has a bound; a loaded
  // machine can only make the wait longer.
  test("quit waits about 3 s for an encoder job that ignores cancellation", async () => {
    const job = await invoke(first.session, "qn_test_stubborn_job");
    assert.equal(job.ok, true, JSON.stringify(job));
    const pid = job.value.pid;
    const started = Date.now();
    await invoke(first.session, "quit_app").catch(() => null);
    await until(async () => processEnded(pid), stretched(60000), "the program did not end");
    const took = Date.now() - started;
    assert.ok(took >= 2800, `the exit took only ${took} ms`);
  });
});

describe("end of the session", { timeout: 60000 }, () => {
  test("SIGTERM ends the program with code 0 and leaves no socket", async () => {
    const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-term-"));
    const run = path.join(scratch, "run");
    spawnSync("mkdir", ["-p", run]);
    const env = { ...process.env, HOME: scratch, XDG_RUNTIME_DIR: run, XDG_CONFIG_HOME: path.join(scratch, "c"),
      XDG_DATA_HOME: path.join(scratch, "d"), XDG_CACHE_HOME: path.join(scratch, "k") };
    const child = spawn(programPath(), [], { env, stdio: "ignore" });
    const ended = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
    try {
      await until(async () => existsSync(path.join(run, "com.vestra.kestrixapp.sock")), 20000, "no instance socket");
      child.kill("SIGTERM");
      const late = new Promise((resolve) => setTimeout(() => resolve("no end"), stretched(30000)).unref());
      assert.deepEqual(await Promise.race([ended, late]), { code: 0, signal: null });
      assert.equal(existsSync(path.join(run, "com.vestra.kestrixapp.sock")), false);
    } finally {
      child.kill("SIGKILL");
      rmSync(scratch, { recursive: true, force: true });
    }
  });
});
