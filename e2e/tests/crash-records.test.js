// The crash record in the real window: a failure leaves crash_report.json in
// the settings folder, the next start sends it once to the maker's service
// (a double on loopback) and deletes it; a hang and an error of the page's
// code leave their own records; the page's diagnostic snapshot. The consent
// state beside them: legal.json written on the first acceptance, delivered
// to the double with the account key, stale once a newer licence is
// published, and read back as it was after a restart.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { after, before, describe, test } from "node:test";
import { forgetAccountKey, storeAccountKey } from "../lib/review_double.js";
import { inPage, invokeIn, invokeValue, pageValue, programPath, startProgram, waitForBridge } from "../lib/session.js";

const dir = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-crash-"));
const config = path.join(dir, "config");
const settings = path.join(config, "com.vestra.kestrixapp");
const record = path.join(settings, "crash_report.json");
const reports = path.join(dir, "crash-reports.jsonl");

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

const readRecord = () => (existsSync(record) ? JSON.parse(readFileSync(record, "utf8")) : null);
const sentReports = () =>
  existsSync(reports) ? readFileSync(reports, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line)) : [];
const storedLog = () => JSON.parse(readFileSync(path.join(settings, "action_log.json"), "utf8"));
const legalFile = path.join(settings, "legal.json");
const legalRequests = () =>
  existsSync(path.join(dir, "legal-requests.jsonl"))
    ? readFileSync(path.join(dir, "legal-requests.jsonl"), "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
    : [];
const KEY = "e2e-legal-key-51c0";

// The double prints its host and its authority's file once it listens.
async function startDouble() {
  const child = spawn(path.join(path.dirname(programPath()), "qn_fake_support_service"), [dir, "200"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const found = {};
  for await (const line of lines) {
    const [key, ...rest] = line.split(" ");
    found[key] = rest.join(" ");
    if (found.host && found.ca) break;
  }
  return { child, host: found.host, ca: found.ca };
}

describe("crash records", { timeout: 300000 }, () => {
  let double;
  let program;
  let session;

  const start = async () => {
    program = await startProgram({
      env: { XDG_CONFIG_HOME: config, QN_SERVICE_HOST: double.host, QN_SERVICE_CA: double.ca, QN_SELFTEST: "1" },
    });
    session = program.session;
    await waitForBridge(session);
  };

  before(async () => {
    forgetAccountKey();
    mkdirSync(settings, { recursive: true });
    double = await startDouble();
    await start();
  });

  after(async () => {
    await program?.stop();
    double?.child.stdin.end();
    double?.child.kill("SIGTERM");
    forgetAccountKey();
    rmSync(dir, { recursive: true, force: true });
  });

  test("a task that throws leaves the record while the page keeps getting answers", async () => {
    assert.equal(await invokeValue(session, "qn_test_crash", { where: "task" }), null);
    const written = await until("the crash record", readRecord);
    assert.equal(written.error_type, "panic");
    assert.match(written.error_message, /^\[в работе\] qn_test_crash: task \(.+\)$/);
    assert.equal(typeof written.at, "number");
    assert.deepEqual(await invokeValue(session, "qn_test_main", {}), { mainThread: true });
    const log = await invokeValue(session, "actionlog_snapshot", {});
    assert.equal(log.filter((e) => e.name === "error.crash").length, 1);
  });

  test("the next start sends it once and deletes it", async () => {
    await program.stop();
    await start();
    const sent = await until("the crash report", () => sentReports().length > 0 && sentReports());
    assert.equal(sent.length, 1);
    assert.deepEqual(Object.keys(sent[0]), ["app_version", "diag", "error_message", "error_type"]);
    assert.equal(sent[0].error_type, "panic");
    assert.equal(sent[0].diag.schema, 1);
    await until("the record to go", () => !existsSync(record));
    const log = storedLog();
    assert.ok(log.some((e) => e.name === "error.crash" && e.detail === "type=panic"), JSON.stringify(log));
    const starts = log.filter((e) => e.name === "app.start");
    assert.match(starts.at(-1).detail, /^prev_exit=crash /);
  });

  test("a frozen main thread leaves one record of type hang", async () => {
    execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^QN Veduzade$", "windowfocus", "--sync"],
      { timeout: 10000 });
    assert.equal(await invokeValue(session, "hang_selftest", { secs: 12 }), null);
    const hang = await until("the hang record", readRecord, 20000);
    assert.equal(hang.error_type, "hang");
    assert.match(hang.error_message, /^\[в работе\] main thread did not answer for \d+ s\n/);
    assert.match(hang.error_message, /ipc=hang_selftest/);
    unlinkSync(record);
  });

  test("an error of the page's code leaves a scrubbed record of the interface's type", async () => {
    await pageValue(session, `setTimeout(() => { throw new Error("cannot read /home/someone/projects/a.qnd"); }, 0); return null;`);
    const crash = await until("the page's crash record", readRecord, 20000);
    assert.equal(crash.error_type, "unhandled_exception");
    assert.match(crash.error_message, /cannot read <путь>/);
    assert.doesNotMatch(crash.error_message, /projects\/a\.qnd/);
  });

  test("the page's snapshot carries its window and its own entries", async () => {
    const diag = await pageValue(session, `
      window.__qnTest.logAction("manage", "ui", "diag.e2e.probe", { n: 1 });
      return await window.__qnTest.buildDiag();`);
    assert.match(diag.context.window, /^\d+x\d+@\d+%$/);
    assert.equal(typeof diag.context.ram_gb, "number");
    assert.ok(diag.actions.some((e) => e.name === "diag.e2e.probe"), JSON.stringify(diag.actions.slice(-5)));
    assert.equal(diag.schema, 1);
    assert.equal(typeof diag.os, "string");
  });

  const emptySummary = {
    accepted: {}, models: {}, versions: {}, urls: {}, embedded: "1.1", pending: 0, needs_license: true, needs_offer: true,
    license_before: false, needs_transitional: false, stale: [], reask: [], crash_anon: true,
  };

  test("a fresh settings folder has the empty consent state", async () => {
    assert.ok(!existsSync(legalFile));
    assert.deepEqual(await invokeValue(session, "legal_state"), emptySummary);
    assert.deepEqual(await invokeIn(session, "legal_accept", { doc: "License", text: "x", lang: "ru", email: null }),
      { ok: false, error: "неизвестный документ: License" });
    assert.ok(!existsSync(legalFile));
  });

  test("an acceptance writes legal.json in its layout; the delivery with the key announces it", async () => {
    const text = "Лицензионное соглашение, редакция 1.1";
    const accepted = await invokeValue(session, "legal_accept", { doc: "license", text, lang: "ru", email: null });
    const at = accepted.accepted.license?.at;
    assert.match(at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/);
    const digest = createHash("sha256").update(text, "utf8").digest("hex");
    assert.deepEqual(accepted, {
      ...emptySummary, accepted: { license: { version: "1.1", ui_text_sha256: digest, lang: "ru", at } }, pending: 1,
      needs_license: false, license_before: true,
    });
    // Without a key in the keyring the acceptance's own delivery sent nothing.
    const written = readFileSync(legalFile, "utf8");
    const appVersion = JSON.parse(written).queue[0]?.app_version;
    assert.match(appVersion, /^\d+\.\d+\.\d+$/);
    const layout = {
      accepted: { license: { version: "1.1", ui_text_sha256: digest, lang: "ru", at } },
      models: {},
      queue: [{ action: "accept", doc: "license", version: "1.1", ui_text_sha256: digest, lang: "ru", app_version: appVersion, at }],
      versions: {}, urls: {}, versions_at: "", crash_anon: null, asked: {},
    };
    assert.equal(written, JSON.stringify(layout, null, 2) + "\n");
    assert.deepEqual(legalRequests(), []);

    // Heard from before the key is there: the acceptance's own delivery may
    // meet the key first, and the flush then answers the record that run sends.
    await pageValue(session, `
      window.__legalSent = [];
      window.__legalSentStop = await window.__qnTest.listen("legal-sent", (e) => window.__legalSent.push(e.payload));
      return true;`);
    storeAccountKey(KEY);
    const left = await invokeValue(session, "legal_flush");
    assert.ok(left === 0 || left === 1, String(left));
    const end = Date.now() + 10000;
    let events = [];
    while (events.length === 0 && Date.now() < end) {
      events = await pageValue(session, "return window.__legalSent;");
      if (events.length === 0) await sleep(50);
    }
    await pageValue(session, "window.__legalSentStop(); return true;");
    assert.deepEqual(events, [{ docs: ["license"] }]);
    assert.equal((await invokeValue(session, "legal_state")).pending, 0);
    assert.equal(await invokeValue(session, "legal_flush"), 0);
    const sent = legalRequests();
    assert.equal(sent.length, 1);
    assert.equal(sent[0].path, "/v1/legal/accept");
    assert.deepEqual(JSON.parse(sent[0].body), {
      docs: [{ doc: "license", version: "1.1" }], license_key: KEY, meta: { app_version: appVersion, lang: "ru", ui: digest }, source: "app",
    });
    assert.deepEqual(JSON.parse(readFileSync(legalFile, "utf8")).queue, []);
    const journal = JSON.stringify(await invokeValue(session, "net_report"));
    assert.ok(!journal.includes(KEY), "the key is in the network journal");
  });

  test("a newer published licence makes it stale again, and a restart keeps the state", async () => {
    writeFileSync(path.join(dir, "legal-versions.json"),
      JSON.stringify({ documents: { license: { version: " 1.2 ", url: "/legal/license-1.2.html" }, offer: { version: 2 } } }));
    const fetched = await invokeValue(session, "legal_versions");
    assert.equal(fetched.needs_license, true);
    assert.equal(fetched.license_before, true);
    assert.deepEqual(fetched.versions, { license: "1.2", offer: null });
    assert.deepEqual(fetched.urls, { license: "/legal/license-1.2.html" });
    assert.match(JSON.parse(readFileSync(legalFile, "utf8")).versions_at, /\+00:00$/);

    await program.stop();
    await start();
    assert.deepEqual(await invokeValue(session, "legal_state"), fetched);
    assert.equal(await invokeValue(session, "legal_flush"), 0);
  });
});
