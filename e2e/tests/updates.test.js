// The update commands and the self-updater in a copy of the program in a
// temporary folder, pointed at a loopback double that offers a signed
// package: a refused package, a download killed midway, then the install
// that replaces the copy and restarts into the new program.
import assert from "node:assert/strict";
import { copyFileSync, chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { inPage, invokeIn, processEnded, programPath, startProgram, waitForBridge } from "../lib/session.js";
import { startUpdateDouble } from "../lib/update_double.js";

const until = async (check, ms, what) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out: ${what}`);
};

describe("updates", () => {
  let double;
  let folder;
  let copy;
  let original;
  const marker = () => path.join(folder, "marker");
  const partial = () => path.join(folder, ".QN Veduzade.update");
  const start = () => startProgram({
    program: copy,
    env: {
      QN_SERVICE_HOST: double.host,
      QN_SERVICE_CA: double.caFile,
      QN_UPDATER_PUBKEY: double.publicKey,
      QN_MARKER_FILE: marker(),
    },
  });
  const newProgram = path.join(path.dirname(programPath()), "qn_args_marker");

  before(async () => {
    double = await startUpdateDouble();
    folder = mkdtempSync(path.join(os.tmpdir(), "qn-update-e2e-"));
    copy = path.join(folder, "QN Veduzade");
    copyFileSync(programPath(), copy);
    chmodSync(copy, 0o751);
    original = readFileSync(copy);
    double.offer(readFileSync(newProgram));
  });
  after(async () => {
    await double?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test("offer, check and notes answer; a tampered package and a killed download leave the program as it was", async () => {
    const program = await start();
    try {
      const session = program.session;
      await waitForBridge(session);
      const offer = await invokeIn(session, "update_offer", { current: "0.9.296" });
      assert.deepEqual(offer, { ok: true, value: { version: "99.0.0", notes: "Новая версия", url: `https://${double.host}/pkg/qn-veduzade` } });
      const check = await invokeIn(session, "update_check", { current: "0.9.296" });
      assert.deepEqual(check, { ok: true, value: { version: "99.0.0", url: `https://${double.host}/pkg/qn.deb`, notes: "n" } });
      const notes = await invokeIn(session, "release_notes", { from: " 0.9.1", to: "0.9.3 " });
      assert.equal(notes.ok, true, JSON.stringify(notes));
      assert.equal(notes.value[0].notes, "?platform=linux&from=0.9.1&to=0.9.3");

      const good = readFileSync(newProgram);
      const tampered = Buffer.from(good);
      tampered[tampered.length >> 1] ^= 1;
      double.offer(tampered, good);
      const refused = await inPage(session, `
        const found = await window.__qnTest.invoke("plugin:updater|check");
        try { await window.__qnTest.invoke("plugin:updater|download_and_install", { channel: 1 }); return { found, error: null }; }
        catch (e) { return { found, error: e }; }`);
      assert.equal(refused.value.found.version, "99.0.0");
      assert.equal(refused.value.found.currentVersion, "0.9.296");
      assert.equal(refused.value.error, "The signature verification failed");
      assert.ok(readFileSync(copy).equals(original));
      assert.equal(existsSync(partial()), false);
      assert.equal((await invokeIn(session, "plugin:app|version")).value, "0.9.296");

      double.offer(good);
      double.state.slow = true;
      await inPage(session, `
        await window.__qnTest.invoke("plugin:updater|check");
        window.__qnTest.invoke("plugin:updater|download_and_install", { channel: 2 }).catch(() => {});
        return null;`);
      await until(() => double.state.sentBytes >= 2048, 20000, "the slow download did not begin");
      process.kill(program.pid(), "SIGKILL");
      assert.ok(readFileSync(copy).equals(original));
    } finally {
      double.state.slow = false;
      await program.stop();
    }
  });

  test("download_and_install reports its events, replaces the copy and restarts into it with the same arguments", async () => {
    const program = await start();
    try {
      const session = program.session;
      await waitForBridge(session);
      const pid = program.pid();
      const args = readFileSync(`/proc/${pid}/cmdline`);
      double.state.packageRequests.length = 0;
      // The page answers at "Finished"; the install that follows ends this
      // process once the page has settled. The page's settling waits here
      // until the answer is read, so the answer never races the restart.
      const events = await inPage(session, `
        const seen = [];
        let finished;
        const done = new Promise((resolve) => { finished = resolve; });
        const q = window.__QN__;
        const settle = q.settle;
        const read = new Promise((resolve) => { window.__updRead = resolve; });
        q.settle = async (why) => { await read; return settle?.call(q, why); };
        await window.__qnTest.listen("updater-download-5", (e) => {
          seen.push(e.payload);
          if (e.payload.event === "Finished") finished(seen);
        });
        await window.__qnTest.invoke("plugin:updater|check");
        window.__qnTest.invoke("plugin:updater|download_and_install", { channel: 5 }).catch((e) => finished({ error: e }));
        return await done;`);
      await session.executeScript("window.__updRead(); return true;").catch(() => undefined);
      assert.equal(events.ok, true, JSON.stringify(events));
      const kinds = events.value.map((e) => e.event);
      assert.equal(kinds[0], "Started");
      assert.equal(kinds.at(-1), "Finished");
      const size = statSync(newProgram).size;
      assert.equal(events.value[0].data.contentLength, size);
      assert.equal(events.value.filter((e) => e.event === "Progress").reduce((n, e) => n + e.data.chunkLength, 0), size);
      // The download killed in the first test did not resume: it started clean.
      assert.deepEqual(double.state.packageRequests, [{ range: null }]);

      await until(() => existsSync(marker()), 20000, "the new program did not run");
      await until(() => processEnded(pid), 10000, "the restarted process did not end");
      assert.ok(readFileSync(marker()).equals(args), "the new program got other arguments");
      assert.ok(readFileSync(copy).equals(readFileSync(newProgram)));
      assert.equal(statSync(copy).mode & 0o7777, 0o751);
      assert.equal(existsSync(partial()), false);
    } finally {
      await program.stop();
    }
  });
});
