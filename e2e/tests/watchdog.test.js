// The hang watchdog in the real window: a main thread frozen past ten seconds
// while the window has the focus is reported once in the action log; a shorter
// freeze, or a freeze while another window has the focus, is not.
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

describe("hang watchdog", { timeout: 120000 }, () => {
  let program;
  let session;

  before(async () => {
    program = await startProgram({ env: { QN_SELFTEST: "1" } });
    session = program.session;
    await waitForBridge(session);
    focusWindow("^QN Veduzade$");
  });

  after(async () => {
    await program?.stop();
  });

  test("nine seconds are not a hang", async () => {
    assert.deepEqual(await freeze(session, 9), { ok: true, value: null });
    assert.equal((await hangs(session)).length, 0);
  });

  test("fourteen seconds with the focus give exactly one report", async () => {
    assert.deepEqual(await freeze(session, HANG_SECS), { ok: true, value: null });
    const found = await hangs(session);
    assert.equal(found.length, 1, JSON.stringify(found));
    assert.equal(found[0].kind, "error");
    assert.match(found[0].detail, /^ms=\d+$/);
  });

  test("a freeze while another window has the focus is not reported", async () => {
    const other = spawn("xmessage", ["-name", "qn-e2e-other", "-title", "qn-e2e-other", "другое окно"], { stdio: "ignore" });
    try {
      focusWindow("^qn-e2e-other$");
      const before = (await hangs(session)).length;
      assert.deepEqual(await freeze(session, HANG_SECS), { ok: true, value: null });
      assert.equal((await hangs(session)).length, before);
    } finally {
      other.kill("SIGTERM");
    }
  });
});
