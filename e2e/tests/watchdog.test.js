// The hang watchdog in the real window: a main thread frozen past ten seconds
// while the window has the focus is reported once in the action log; a shorter
// freeze, or a freeze while another window has the focus, is not. The focus
// case is about the focus, not the ten seconds: its program takes a bound of
// two (QN_TEST_HANG_MS) and freezes past that by the same margin.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { inPage, startProgram, waitForBridge } from "../lib/session.js";

const hangs = async (session) => {
  const snapshot = await inPage(session, `return await window.__qnTest.invoke("actionlog_snapshot", {});`);
  assert.equal(snapshot.ok, true, JSON.stringify(snapshot));
  return snapshot.value.filter((entry) => entry.name === "app.hang");
};

const freeze = (session, secs) =>
  inPage(session, `return await window.__qnTest.invoke("hang_selftest", { secs: ${secs} });`);

// A freeze the watchdog must report. It posts a heartbeat on every second
// tick, so the one it times may go out up to two ticks into the freeze, and
// it reports once that heartbeat has waited past ten seconds: a freeze of
// twelve seconds ends just then and is reported or not by a few
// milliseconds of tick lateness. Fourteen lie clear of that on a loaded machine.
const HANG_SECS = 14;

const focusWindow = (name) =>
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", name, "windowfocus", "--sync"], { timeout: 10000 });

// The program with the watchdog's bound of `hangMs` (none: its own ten seconds).
function watchedProgram(hangMs) {
  const state = {};
  before(async () => {
    const env = { QN_SELFTEST: "1", ...(hangMs ? { QN_TEST_HANG_MS: String(hangMs) } : {}) };
    state.program = await startProgram({ env });
    state.session = state.program.session;
    await waitForBridge(state.session);
    focusWindow("^QN Veduzade$");
  });
  after(async () => {
    await state.program?.stop();
  });
  return state;
}

describe("hang watchdog", { timeout: 120000 }, () => {
  const watched = watchedProgram(null);

  test("nine seconds are not a hang", async () => {
    const { session } = watched;
    assert.deepEqual(await freeze(session, 9), { ok: true, value: null });
    assert.equal((await hangs(session)).length, 0);
  });

  test("fourteen seconds with the focus give exactly one report", async () => {
    const { session } = watched;
    assert.deepEqual(await freeze(session, HANG_SECS), { ok: true, value: null });
    const found = await hangs(session);
    assert.equal(found.length, 1, JSON.stringify(found));
    assert.equal(found[0].kind, "error");
    assert.match(found[0].detail, /^ms=\d+$/);
  });
});

const SHORT_HANG_MS = 2000;
const SHORT_HANG_SECS = HANG_SECS - 10 + SHORT_HANG_MS / 1000;

describe("hang watchdog on a bound of two seconds", { timeout: 120000 }, () => {
  const watched = watchedProgram(SHORT_HANG_MS);

  test("a freeze while another window has the focus is not reported", async () => {
    const { session } = watched;
    const other = spawn("xmessage", ["-name", "qn-e2e-other", "-title", "qn-e2e-other", "другое окно"], { stdio: "ignore" });
    try {
      focusWindow("^qn-e2e-other$");
      const before = (await hangs(session)).length;
      assert.deepEqual(await freeze(session, SHORT_HANG_SECS), { ok: true, value: null });
      assert.equal((await hangs(session)).length, before);
    } finally {
      other.kill("SIGTERM");
    }
  });
});
