// The crash record in the real window: a failure leaves crash_report.json in
// the settings folder, the next start sends it once to the maker's service
// (a double on loopback) and deletes it; a hang and an error of the page's
// code leave their own records; the page's diagnostic snapshot. The consent
// state beside them: legal.json written on the first acceptance, delivered
// to the double with the account key, stale once a newer licence is
// published, and read back as it was after a restart. The support
// correspondence with the same double: a request with a picture, the inbox
// read into records, a reaction, a file previewed and one saved through the
// real save dialog with its progress, and nothing sent without a key.
// The support section of the settings window against the double: the form
// with no requests, a request with a file's picture and a window shot sent
// with one retry key around a refusal, unread answers with the settings
// button's dot, reactions, deleting and closing, and the new-answer notice.
// Telemetry with the consent given, on a clock that runs fast: the heartbeat,
// the announcement, presence as the window manager shows the window, and the
// periodic report with a feature the page noted and the time spent in the
// notes area.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { after, before, describe, test } from "node:test";
import { forgetAccountKey, storeAccountKey } from "../lib/review_double.js";
import { inPage, invokeIn, invokeValue, pageValue, programPath, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { findWindow, geometry, mapped, netState, pickInDialog, pointer, typeWatched, UNTITLED_DIALOG, until as waitUntil, xdotool } from "../lib/x11.js";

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
const jsonLines = (file) =>
  existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line)) : [];
const sentReports = () => jsonLines(reports);
const storedLog = () => JSON.parse(readFileSync(path.join(settings, "action_log.json"), "utf8"));
const legalFile = path.join(settings, "legal.json");
const legalRequests = () => jsonLines(path.join(dir, "legal-requests.jsonl"));
const KEY = "e2e-legal-key-51c0";

// The double prints its host and its authority's file once it listens.
async function startDouble(folder = dir) {
  const child = spawn(path.join(path.dirname(programPath()), "qn_fake_support_service"), [folder, "200"], {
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
      legal: "fresh",
      // A hang is a freeze past five seconds here: the record, not the ten seconds, is what these cases check.
      env: { XDG_CONFIG_HOME: config, QN_SERVICE_HOST: double.host, QN_SERVICE_CA: double.ca, QN_SELFTEST: "1", QN_TEST_HANG_MS: "5000" },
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
    // The entry follows the record once its folder is synced, which a busy disk delays.
    const crashes = async () => (await invokeValue(session, "actionlog_snapshot", {})).filter((e) => e.name === "error.crash");
    const end = Date.now() + 20000;
    while ((await crashes()).length === 0 && Date.now() < end) await sleep(50);
    assert.equal((await crashes()).length, 1);
    // The ring holds the entry before its write has landed, and the driver's
    // end kills the program outright, so the next start can only find what
    // is on disk by then.
    await until("the entry in the stored log", () => storedLog().some((e) => e.name === "error.crash"), 20000);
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
    // The watchdog posts its heartbeat up to two ticks into the freeze and
    // counts its five seconds from there, so a freeze of 7 s can end before it
    // is seen; then the record is written after the command has returned.
    assert.equal(await invokeValue(session, "hang_selftest", { secs: 9 }), null);
    const hang = await until("the hang record", readRecord, 30000);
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

  // The page fetches the published versions once it has read the state; that
  // save is the only one a fresh settings folder sees before an acceptance.
  const fetchedAt = () => (existsSync(legalFile) ? JSON.parse(readFileSync(legalFile, "utf8")).versions_at : "");

  test("a fresh settings folder has the empty consent state", async () => {
    await until("the page's fetch of the published versions", fetchedAt);
    const before = readFileSync(legalFile, "utf8");
    assert.deepEqual(JSON.parse(before).accepted, {});
    assert.deepEqual(await invokeValue(session, "legal_state"), emptySummary);
    assert.deepEqual(await invokeIn(session, "legal_accept", { doc: "License", text: "x", lang: "ru", email: null }),
      { ok: false, error: "неизвестный документ: License" });
    assert.equal(readFileSync(legalFile, "utf8"), before);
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
      versions: {}, urls: {}, versions_at: fetchedAt(), crash_anon: null, asked: {},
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

  // A 1x1 picture; the support files live in the double's folder by id.
  const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", "base64");
  const supportFiles = path.join(dir, "support-files");
  const supportRequests = () =>
    existsSync(path.join(dir, "support-requests.jsonl"))
      ? readFileSync(path.join(dir, "support-requests.jsonl"), "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
      : [];

  test("a support request from the page reaches the service checked, with its picture and retry key", async () => {
    const sent = await invokeValue(session, "support_send", {
      kind: "bugreport", text: "  Не открывается проект\n ", email: "   ",
      attachments: [{ mime: "image/png", data: PNG.toString("base64") }], diag: null, retryKey: " msg-7f3a-1 ",
    });
    assert.deepEqual(sent, { id: 1001, diag_dropped: false, message_id: 5001 });
    const requests = supportRequests();
    assert.equal(requests.length, 1);
    assert.equal(requests[0].path, "/v1/support");
    assert.equal(requests[0].idempotency_key, "msg-7f3a-1");
    assert.deepEqual(JSON.parse(requests[0].body), {
      license_key: KEY, text: "Не открывается проект", kind: "bugreport", email: null,
      attachments: [{ mime: "image/png", data: PNG.toString("base64") }],
    });
  });

  test("the inbox answers the service's messages as records and a reaction goes in its canonical form", async () => {
    writeFileSync(path.join(dir, "support-inbox.json"), JSON.stringify([
      {
        ticket_id: 1001, id: 5002, text: "Пришлите снимок", at: "2026-12-19T10:00:00Z", status: "answered",
        reactions: { user: "👍\uFE0F", support: " \u2764 " },
        attachments: [{ id: 42, name: "a.png", size: -3, mime: " Image/PNG ", inline_safe: true }, { id: "  " }, "x"],
      },
      { ticket_id: "1001", text: "не прочесть" },
      7,
    ]));
    assert.equal(await invokeValue(session, "support_react", { messageId: 5001, emoji: "\u2764" }), true);
    assert.equal(JSON.parse(supportRequests().at(-1).body).emoji, "\u2764\uFE0F");
    const inbox = await invokeValue(session, "support_inbox");
    assert.equal(inbox.length, 2);
    assert.match(inbox[0].at, /^\d+$/);
    assert.deepEqual(inbox[0], {
      ticket_id: 1001, author: "user", text: "Не открывается проект", at: inbox[0].at, status: "open", id: 5001,
      deleted: false, reactions: { user: "\u2764\uFE0F", support: null }, attachments: [],
    });
    assert.deepEqual(inbox[1], {
      ticket_id: 1001, author: "support", text: "Пришлите снимок", at: "2026-12-19T10:00:00Z", status: "answered", id: 5002,
      deleted: false, reactions: { user: "👍", support: "\u2764\uFE0F" },
      attachments: [{ id: "42", name: "a.png", size: 0, mime: "image/png", inline_safe: true }],
    });
    const journal = JSON.stringify(await invokeValue(session, "net_report"));
    assert.ok(!journal.includes(KEY), "the key is in the network journal");
  });

  test("a picture previews as a data URL of the type its bytes show, from the cache the second time", async () => {
    mkdirSync(supportFiles, { recursive: true });
    writeFileSync(path.join(supportFiles, "42"), PNG);
    const args = { id: "42", mime: " Image/JPEG ", inlineSafe: true };
    const expected = { data: `data:image/png;base64,${PNG.toString("base64")}`, bytes: PNG.length };
    assert.deepEqual(await invokeValue(session, "support_file_preview", args), { ...expected, cached: false });
    assert.deepEqual(await invokeValue(session, "support_file_preview", args), { ...expected, cached: true });
    assert.equal(supportRequests().filter((r) => r.path === "/v1/support/attachment").length, 1);
    const log = await invokeValue(session, "actionlog_snapshot");
    assert.deepEqual(log.filter((e) => e.name === "support.file.preview").map((e) => [e.detail, e.ok]),
      [["id=42 bytes=" + PNG.length, true], ["id=42 bytes=" + PNG.length, true]]);
  });

  test("a file saved through the save dialog is written where the user chose, with its progress", async () => {
    const bytes = Buffer.alloc(700000);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 0xff;
    writeFileSync(path.join(supportFiles, "big-1"), bytes);
    await pageValue(session, `
      window.__supportProgress = [];
      window.__supportProgressStop = await window.__qnTest.listen("support-file-progress", (e) => window.__supportProgress.push(e.payload));
      return true;`);
    const answer = invokeIn(session, "support_file_save", { id: "big-1", name: "../../отчёт.bin" });
    // The dialog keeps the offered extension selected apart: the stem is typed.
    await pickInDialog(UNTITLED_DIALOG, path.join(dir, "saved"));
    const saved = path.join(dir, "saved.bin");
    assert.deepEqual(await answer, { ok: true, value: { path: saved, bytes: bytes.length } });
    assert.ok(readFileSync(saved).equals(bytes));
    const events = await pageValue(session, "window.__supportProgressStop(); return window.__supportProgress;");
    assert.ok(events.length >= 3, JSON.stringify(events));
    assert.ok(events.every((e) => e.id === "big-1" && e.total === bytes.length), JSON.stringify(events));
    assert.equal(events.at(-1).done, bytes.length);
    for (let i = 1; i < events.length - 1; i++) assert.ok(events[i].done - events[i - 1].done >= 262144, JSON.stringify(events));
    const log = await invokeValue(session, "actionlog_snapshot");
    const mine = log.filter((e) => ["dialog.open", "dialog.result", "support.file.save"].includes(e.name)).slice(-3);
    assert.deepEqual(mine.map((e) => [e.name, e.detail]), [
      ["dialog.open", "kind=save"], ["dialog.result", "kind=save picked=true"], ["support.file.save", `id=big-1 bytes=${bytes.length}`],
    ]);
  });

  test("without an account key every support request answers so and nothing reaches the service", async () => {
    forgetAccountKey();
    const before = supportRequests().length;
    const calls = [
      ["support_send", { kind: "support", text: "вопрос" }],
      ["support_reply", { ticketId: 1001, text: "ещё" }],
      ["support_inbox", {}],
      ["support_react", { messageId: 5001, emoji: "🙂" }],
      ["support_delete", { messageId: 5001 }],
      ["support_close", { ticketId: 1001 }],
      ["account_email_delete", {}],
      ["support_file_preview", { id: "43", mime: "image/png", inlineSafe: true }],
    ];
    for (const [command, args] of calls) {
      assert.deepEqual(await invokeIn(session, command, args), { ok: false, error: "support:no_key" }, command);
    }
    assert.equal(supportRequests().length, before);
  });
});

describe("telemetry with consent", { timeout: 300000 }, () => {
  const home = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-telemetry-"));
  const { config: homeConfig } = storageWith(home, {
    schemaVersion: 19, tasks: [], notes: [], settings: { wizardDone: true }, workspaces: { active: "notes", docs: { tabs: [], recent: [] } },
  });
  const folder = path.join(homeConfig, "com.vestra.kestrixapp");
  const heartbeatFile = path.join(folder, "session_heartbeat.json");
  const usage = () => jsonLines(path.join(home, "telemetry.jsonl"));
  const presence = () => jsonLines(path.join(home, "presence.jsonl"));
  const TELEMETRY_KEY = "e2e-telemetry-key-93ad";
  let double;
  let program;
  let session;
  let startedAt;

  before(async () => {
    const accepted = { version: "1.1", ui_text_sha256: "0".repeat(64), lang: "ru", at: "2026-01-01T00:00:00+00:00" };
    writeFileSync(path.join(folder, "legal.json"), JSON.stringify({
      accepted: { license: accepted, consent_telemetry: accepted }, models: {}, queue: [], versions: {}, urls: {},
      versions_at: "", crash_anon: null, asked: {},
    }, null, 2) + "\n");
    storeAccountKey(TELEMETRY_KEY);
    double = await startDouble(home);
    startedAt = Math.floor(Date.now() / 1000);
    // Four hundred times faster: the periodic report is due 8 to 10 s after the start.
    program = await startProgram({
      env: { XDG_CONFIG_HOME: homeConfig, QN_SERVICE_HOST: double.host, QN_SERVICE_CA: double.ca, QN_TEST_TELEMETRY_SPEED: "400" },
    });
    session = program.session;
    await waitForBridge(session);
  });

  after(async () => {
    await program?.stop();
    double?.child.stdin.end();
    double?.child.kill("SIGTERM");
    forgetAccountKey();
    rmSync(home, { recursive: true, force: true });
  });

  test("the heartbeat holds this session at once, and telemetry is collected, a feature noted in the notes area too", async () => {
    // Rewritten in place every 90 clock seconds: a read in the middle of a write finds a torn file.
    const readBeat = () => {
      try {
        return JSON.parse(readFileSync(heartbeatFile, "utf8"));
      } catch {
        return null;
      }
    };
    const beat = await until("the heartbeat", readBeat, 10000);
    assert.ok(beat.session_started_at >= startedAt && beat.session_started_at <= Math.floor(Date.now() / 1000) + 1, JSON.stringify(beat));
    assert.deepEqual(Object.keys(beat), ["session_started_at", "last_alive_at", "pending_feature_counts", "workspace", "pending_workspace_time"]);
    assert.equal(await invokeValue(session, "telemetry_collecting"), true);
    // The periodic report that carries it comes 8 to 10 s after the start: it
    // is read after the support cases, which take longer than that.
    await session.wait(() => session.executeScript("return document.querySelector('[data-root-area]')?.dataset.rootArea === 'notes';"),
      30000, "the notes area did not show");
    assert.equal(await invokeValue(session, "telemetry_note", { feature: "  e2e.probe  ", times: 2 }), null);
  });

  test("the announcement names the installation, the journal never does", async () => {
    const announced = await until("the announcement", () => usage().find((b) => b.is_new_session === true), 20000);
    assert.equal(announced.key, TELEMETRY_KEY);
    assert.match(announced.hardware_hash, /^([0-9a-f]{64})?$/);
    assert.equal(announced.session_seconds, undefined);
    const journal = JSON.stringify(await invokeValue(session, "net_report"));
    assert.ok(!journal.includes(TELEMETRY_KEY), "the key is in the network journal");
    if (announced.hardware_hash) assert.ok(!journal.includes(announced.hardware_hash), "the machine identifier is in the network journal");
  });

  // The support section in the settings window, against the same double.
  const has = (sel) => session.executeScript(`return !!document.querySelector(${JSON.stringify(sel)});`);
  const clickOn = (sel) => session.executeScript(`document.querySelector(${JSON.stringify(sel)}).click(); return true;`);
  const waitHas = (sel, what, ms = 20000) => waitUntil(() => has(sel), what, ms);
  const sentToSupport = () => jsonLines(path.join(home, "support-requests.jsonl"));
  const PIXEL = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
  const SUPPORT_AT = Math.floor(Date.now() / 1000);

  test("with no requests the support section opens on the new-request form", async () => {
    await pageValue(session, "window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'support' } })); return true;");
    await waitHas("[data-support-box] [data-support-compose]", "the support section did not open on the form", 30000);
    assert.equal(await has("[data-ticket-row]"), false);
  });

  test("a request with a picture from a file and a window shot reaches the service with one retry key, again after a refusal", async () => {
    const win = await findWindow(program.pid(), "^QN Veduzade$");
    xdotool("windowactivate", "--sync", win);
    await waitUntil(() => xdotool("getactivewindow") === win, "the window did not take the focus");
    // The caret goes in by a click of the pointer, as the user puts it there.
    const inField = () => session.executeScript(`return document.activeElement?.matches("[data-sup-text]") ?? false;`);
    for (let attempt = 0; attempt < 5 && !(await inField()); attempt++) {
      const at = await session.executeScript(`const r = document.querySelector("[data-sup-text]").getBoundingClientRect(); return { x: r.left + 30, y: r.top + r.height / 2 };`);
      const { x, y } = geometry(win);
      await pointer.clickAt({ x: x + at.x, y: y + at.y });
      await waitUntil(inField, "the text field did not take the caret", 2000).catch(() => false);
    }
    await waitUntil(inField, "the text field did not take the caret");
    // Requests of the support's own with an answer wait in the inbox for the next load, which may come
    // while the user writes: the form the user is writing in stays.
    writeFileSync(path.join(home, "support-inbox.json"), JSON.stringify([
      { ticket_id: 2002, id: 7001, author: "user", text: "Где экспорт?", at: SUPPORT_AT - 60, status: "", reactions: {}, attachments: [] },
      { ticket_id: 2002, id: 7002, author: "support", text: "В меню «Файл».\nВторая строка", at: SUPPORT_AT, status: "", reactions: {}, attachments: [] },
      // A long request whose first message holds a picture and a file, far above its newest message.
      { ticket_id: 3003, id: 8000, author: "user", text: "Снимок и журнал", at: SUPPORT_AT - 7200, status: "", reactions: {},
        attachments: [{ id: "pic-1", name: "снимок.png", size: 70, mime: "image/png", inline_safe: true }, { id: "log-1", name: "журнал.bin", size: 400000, mime: "application/octet-stream", inline_safe: false }] },
      ...Array.from({ length: 40 }, (_, i) => ({ ticket_id: 3003, id: 8001 + i, author: "user", text: `строка ${i}\n\n\n`, at: SUPPORT_AT - 7000 + i, status: "", reactions: {}, attachments: [] })),
    ]));
    mkdirSync(path.join(home, "support-files"), { recursive: true });
    writeFileSync(path.join(home, "support-files", "pic-1"), Buffer.from(PIXEL, "base64"));
    writeFileSync(path.join(home, "support-files", "log-1"), Buffer.alloc(400000, 7));
    const typed = () => session.executeScript(`return document.querySelector("[data-sup-text]").value;`);
    await typeWatched("Не сохраняется проект", typed);
    await waitUntil(async () => (await typed()) === "Не сохраняется проект", "the text did not arrive");
    await pageValue(session, "await window.__qnTest.support.reload(); return true;");
    await waitHas("[data-ticket-row='2002']", "the waiting requests were not listed");
    assert.equal(await typed(), "Не сохраняется проект");
    await pageValue(session, `
      const bytes = Uint8Array.from(atob(${JSON.stringify(PIXEL)}), (c) => c.charCodeAt(0));
      const input = document.querySelector("[data-sup-shot-input]");
      const files = new DataTransfer();
      files.items.add(new File([bytes], "pixel.png", { type: "image/png" }));
      input.files = files.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
      return true;`);
    await waitHas("[data-sup-shot='0']", "the picture from the file was not added");
    await clickOn("[data-sup-shot-window]");
    await waitHas("[data-sup-shot='1']", "the window shot was not added", 30000);
    assert.equal(await has("[data-sup-shot-note]"), false);
    // The next support request arms one refusal of the next send.
    writeFileSync(path.join(home, "support-refuse"), "/v1/support");
    await invokeIn(session, "support_inbox");
    await clickOn("[data-sup-send]");
    await waitHas("[data-support-compose] [data-sup-error]", "the refused send showed no error");
    const error = await session.executeScript(`return document.querySelector("[data-sup-error]").textContent;`);
    assert.match(error, /^Сервер ответил кодом 422\. Текст не потерялся — можно отправить ещё раз\.$/);
    assert.equal(await has("[data-sup-shot='1']"), true);
    await clickOn("[data-sup-send]");
    await waitHas("[data-ticket='1001']", "the new request did not open", 30000);
    const sends = sentToSupport().filter((r) => r.path === "/v1/support");
    assert.equal(sends.length, 2);
    assert.ok(sends[0].idempotency_key && sends[0].idempotency_key === sends[1].idempotency_key, JSON.stringify(sends.map((r) => r.idempotency_key)));
    const body = JSON.parse(sends[1].body);
    assert.equal(body.text, "Не сохраняется проект");
    assert.deepEqual(body.attachments.map((a) => a.mime), ["image/png", "image/png"]);
    assert.equal(body.attachments[0].data, PIXEL);
    assert.ok(Buffer.from(body.attachments[1].data, "base64").subarray(1, 4).toString() === "PNG");
    assert.equal(body.diag.schema, 1);
  });

  test("the answered request is unread with the dot on the settings button until it is opened", async () => {
    await waitHas("[data-ticket-row='2002'] [data-unread]", "the answered request is not unread", 30000);
    assert.equal(await has("[data-ticket-row='1001']"), true);
    assert.equal(await has("[data-ticket-row='1001'] [data-unread]"), false);
    assert.equal(await has("[data-settings-button] [data-support-dot]"), true);
    await clickOn("[data-ticket-row='2002']");
    await waitHas("[data-ticket='2002'] [data-msg='7002']", "the request did not open");
    await waitUntil(async () => !(await has("[data-ticket-row='2002'] [data-unread]")), "opening did not mark it seen");
    await waitUntil(async () => !(await has("[data-support-dot]")), "the dot stayed");
    const text = await session.executeScript(`return document.querySelector("[data-msg='7002'] .sup-msg__text").innerText;`);
    assert.equal(text, "В меню «Файл».\nВторая строка");
  });

  test("a reaction picked from the bar reaches the service as the canonical emoji, a refused one shows its text", async () => {
    const win = await findWindow(program.pid(), "^QN Veduzade$");
    await clickOn("[data-ticket-row='1001']");
    await waitHas("[data-ticket='1001'] .sup-msg--mine[data-msg]", "the request shows no message of the user");
    const id = await session.executeScript(`return document.querySelector("[data-ticket='1001'] .sup-msg--mine[data-msg]").dataset.msg;`);
    const msgSel = `[data-ticket='1001'] [data-msg='${id}']`;
    const hover = async () => {
      pointer.moveTo(1, 1);
      const box = await session.executeScript(`const r = document.querySelector(${JSON.stringify(msgSel + " .sup-msg__frame")}).getBoundingClientRect(); return { x: r.left + 20, y: r.top + r.height / 2 };`);
      const { x, y } = geometry(win);
      pointer.moveTo(x + box.x, y + box.y);
      await waitHas(`${msgSel} [data-react-bar]`, "the reaction bar did not show");
    };
    await hover();
    await clickOn(`${msgSel} [data-emoji='❤️']`);
    await waitUntil(() => sentToSupport().some((r) => r.path === "/v1/support/react"), "no reaction reached the service");
    const reacted = JSON.parse(sentToSupport().filter((r) => r.path === "/v1/support/react").at(-1).body);
    assert.deepEqual([reacted.message_id, reacted.emoji], [Number(id), "\u2764\uFE0F"]);
    await waitHas(`${msgSel} [data-chip='mine']`, "the reaction shows no chip");
    assert.equal(await has(`${msgSel} [data-react-fail]`), false);
    // The next support request arms one refusal of the next reaction.
    writeFileSync(path.join(home, "support-refuse"), "/v1/support/react");
    await invokeIn(session, "support_inbox");
    await hover();
    await clickOn(`${msgSel} [data-emoji='🔥']`);
    await waitHas(`${msgSel} [data-react-fail]`, "the refused reaction showed no text");
    assert.equal(await session.executeScript(`return document.querySelector(${JSON.stringify(msgSel + " [data-react-fail]")}).textContent;`), "Реакция не сохранилась");
    await waitUntil(async () => (await session.executeScript(`return document.querySelector(${JSON.stringify(msgSel + " [data-chip='mine']")})?.textContent;`)) === "\u2764\uFE0F",
      "the chip did not come back");
    await waitUntil(async () => !(await has(`${msgSel} [data-react-fail]`)), "the failure text stayed", 10000);
    pointer.moveTo(1, 1);
  });

  test("a new answer at the next poll shows the notice, whose open button opens that request", async () => {
    if (await has("[data-support-notice]")) await clickOn("[data-support-notice-close]");
    await clickOn("[data-ticket-row='1001']");
    await waitHas("[data-ticket='1001']", "the first request did not open");
    // A watched request is polled every 20 s; here every 6 s, the next poll being what counts.
    await session.executeScript("window.__qnTest.support.pollWatchedEvery(6000); return true;");
    const items = JSON.parse(readFileSync(path.join(home, "support-inbox.json"), "utf8"));
    items.push({ ticket_id: 2002, id: 7003, author: "support", text: "Ещё ответ", at: Math.floor(Date.now() / 1000) + 5, status: "", reactions: {}, attachments: [] });
    writeFileSync(path.join(home, "support-inbox.json"), JSON.stringify(items));
    try {
      await waitHas("[data-support-notice]", "no notice of the new answer", 45000);
    } finally {
      await session.executeScript("window.__qnTest.support.pollWatchedEvery(null); return true;");
    }
    const notice = await session.executeScript(`return document.querySelector("[data-support-notice]").textContent;`);
    assert.match(notice, /Поддержка ответила на обращение №2002/);
    await clickOn("[data-support-notice-open]");
    await waitHas("[data-ticket='2002'] [data-msg='7003']", "the notice did not open its request");
    assert.equal(await has("[data-support-notice]"), false);
  });

  test("deleting one's own message and closing the request ask first, then show their results", async () => {
    const win = await findWindow(program.pid(), "^QN Veduzade$");
    await clickOn("[data-ticket-row='1001']");
    await waitHas("[data-ticket='1001'] .sup-msg--mine[data-msg]", "the request shows no message of the user");
    const id = await session.executeScript(`return document.querySelector("[data-ticket='1001'] .sup-msg--mine[data-msg]").dataset.msg;`);
    const msgSel = `[data-ticket='1001'] [data-msg='${id}']`;
    const box = await session.executeScript(`const r = document.querySelector(${JSON.stringify(msgSel + " .sup-msg__frame")}).getBoundingClientRect(); return { x: r.left + 20, y: r.top + r.height / 2 };`);
    const { x, y } = geometry(win);
    pointer.moveTo(x + box.x, y + box.y);
    await waitHas(`${msgSel} [data-msg-more]`, "no menu button on the user's message");
    await clickOn(`${msgSel} [data-msg-more]`);
    await clickOn("[data-msg-menu] [data-msg-delete]");
    await waitHas(".qn-confirm__box", "deleting did not ask");
    assert.equal(await session.executeScript(`return document.querySelector(".qn-confirm__title").textContent;`), "Удалить сообщение?");
    await clickOn(".qn-confirm__ok");
    await waitHas(`${msgSel} [data-deleted]`, "the message does not show as deleted");
    assert.equal(JSON.parse(sentToSupport().filter((r) => r.path === "/v1/support/delete").at(-1).body).message_id, Number(id));
    pointer.moveTo(1, 1);
    await clickOn("[data-ticket='1001'] [data-support-close]");
    await waitHas(".qn-confirm__box", "closing did not ask");
    assert.equal(await session.executeScript(`return document.querySelector(".qn-confirm__title").textContent;`), "Закрыть обращение №1001?");
    await clickOn(".qn-confirm__ok");
    await waitHas("[data-ticket='1001'] .sup-ticket__head [data-status='closed']", "the request does not show as closed");
    assert.equal(await has("[data-ticket='1001'] [data-sup-reply]"), false);
    assert.equal(await has("[data-ticket='1001'] [data-support-write-new]"), true);
    assert.equal(JSON.parse(sentToSupport().filter((r) => r.path === "/v1/support/close").at(-1).body).ticket_id, 1001);
  });

  test("a picture loads as a thumbnail once scrolled into view, another file saves through the dialog with its progress", async () => {
    const previews = () => sentToSupport().filter((r) => r.path === "/v1/support/attachment" && JSON.parse(r.body).attachment_id === "pic-1").length;
    await clickOn("[data-ticket-row='3003']");
    await waitHas("[data-ticket='3003'] [data-sup-thumb='pic-1']", "the request shows no thumbnail");
    // Opened at its newest message, the picture is out of view.
    await waitUntil(() => session.executeScript(`return document.querySelector("[data-ticket='3003'] .sup-ticket__msgs").scrollTop > 0;`), "the request did not scroll to its end");
    assert.equal(await has("[data-sup-thumb='pic-1'] img"), false);
    assert.equal(previews(), 0);
    await session.executeScript(`document.querySelector("[data-sup-thumb='pic-1']").scrollIntoView(); return true;`);
    await waitHas("[data-sup-thumb='pic-1'] img", "the thumbnail did not load in view");
    assert.equal(previews(), 1);
    await clickOn("[data-sup-file='log-1'] [data-sup-save]");
    await pickInDialog(UNTITLED_DIALOG, path.join(home, "journal-saved"));
    await waitHas("[data-sup-file='log-1'] [data-sup-reveal]", "the saved file shows no reveal link", 30000);
    assert.equal(await session.executeScript(`return document.querySelector("[data-sup-file='log-1'] [data-sup-saved]").textContent;`), "Сохранено");
    assert.equal(readFileSync(path.join(home, "journal-saved.bin")).length, 400000);
  });

  test("pictures are prepared with the web view's own encoders: kept, shrunk to the side, re-encoded, ten at most, heaviest first", async () => {
    await clickOn("[data-support-new]");
    await waitHas("[data-support-compose] [data-sup-shot-input]", "the new-request form did not show");
    // Pictures made by the page's canvas, handed to the form's file input as the file choice does.
    // A picture's weight can be a private chunk of `pad` random bytes after its header, which
    // decoders pass over: heavy files without the pixels to encode.
    await pageValue(session, `
      const crcTable = Array.from({ length: 256 }, (_, n) => {
        for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
        return n >>> 0;
      });
      const crc32 = (bytes) => {
        let c = 0xffffffff;
        for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
        return (c ^ 0xffffffff) >>> 0;
      };
      const padded = async (png, pad) => {
        const bytes = new Uint8Array(await png.arrayBuffer());
        const chunk = new Uint8Array(12 + pad);
        const view = new DataView(chunk.buffer);
        view.setUint32(0, pad);
        chunk.set([0x71, 0x6e, 0x50, 0x64], 4); // "qnPd": ancillary, private, safe to copy
        for (let o = 8; o < 8 + pad; o += 65536) crypto.getRandomValues(chunk.subarray(o, Math.min(o + 65536, 8 + pad)));
        view.setUint32(8 + pad, crc32(chunk.subarray(4, 8 + pad)));
        const ihdrEnd = 8 + 25;
        return new Blob([bytes.subarray(0, ihdrEnd), chunk, bytes.subarray(ihdrEnd)], { type: "image/png" });
      };
      window.__shotFiles = async (specs) => {
        const made = [];
        for (const { w, h, pad, b64, type } of specs) {
          if (b64) {
            made.push(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], "p", { type }));
            continue;
          }
          const c = document.createElement("canvas");
          c.width = w;
          c.height = h;
          const g = c.getContext("2d");
          g.fillStyle = "#2a6";
          g.fillRect(0, 0, w, h);
          g.fillStyle = "#fff";
          g.fillRect(w / 4, h / 4, w / 2, h / 2);
          const png = await new Promise((done) => c.toBlob(done, "image/png"));
          made.push(new File([pad ? await padded(png, pad) : png], "p.png", { type: "image/png" }));
        }
        const files = new DataTransfer();
        for (const f of made) files.items.add(f);
        const input = document.querySelector("[data-support-compose] [data-sup-shot-input]");
        input.files = files.files;
        input.dispatchEvent(new Event("change", { bubbles: true }));
        return made.map((f) => f.size);
      };
      return true;`);
    const addPictures = async (specs, count) => {
      const sizes = await pageValue(session, `return await window.__shotFiles(${JSON.stringify(specs)});`);
      await waitUntil(() => session.executeScript(`return !document.querySelector("[data-sup-shot-busy]") &&
        document.querySelectorAll("[data-support-compose] [data-sup-shot]").length === ${count};`), `${count} pictures were not prepared`, 60000);
      return sizes;
    };
    const titles = () => session.executeScript(`return [...document.querySelectorAll("[data-support-compose] [data-sup-shot] img")].map((i) => i.title);`);
    const note = () => session.executeScript(`return document.querySelector("[data-support-compose] [data-sup-shot-note]")?.textContent ?? "";`);
    const removeAll = async () => {
      await session.executeScript(`for (const x of [...document.querySelectorAll("[data-support-compose] .sup-shot__x")].reverse()) x.click(); return true;`);
      await waitUntil(async () => !(await has("[data-support-compose] [data-sup-shot]")), "the pictures were not removed");
    };
    const GIF = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
    // Only the longer side counts against the limit: thin pictures show it with few pixels.
    await addPictures([{ w: 3000, h: 200 }, { w: 5000, h: 300 }, { b64: GIF, type: "image/gif" }], 3);
    assert.deepEqual(await titles(), [
      "3000×200 · щелчок — на весь экран",
      "2560×154 · уменьшен · щелчок — на весь экран",
      "1×1 · уменьшен · щелчок — на весь экран",
    ]);
    assert.equal(await note(), "");
    await removeAll();

    await addPictures(Array.from({ length: 12 }, () => ({ w: 64, h: 48 })), 10);
    assert.equal(await note(), "Больше 10 скриншотов приложить нельзя.");
    assert.equal(await session.executeScript(`return document.querySelector("[data-support-compose] [data-sup-shot-count]").textContent;`), "10 из 10");
    await removeAll();

    // Ten pictures of about 3 MiB each, given out of their order of weight.
    const pads = [3, 7, 1, 9, 0, 5, 2, 8, 4, 6].map((k) => 3 * 1024 * 1024 + 65536 * k);
    const sizes = await addPictures(pads.map((pad) => ({ w: 64, h: 48, pad })), 10);
    assert.ok(sizes.reduce((a, b) => a + b, 0) > 20 * 1024 * 1024, JSON.stringify(sizes));
    const shrunk = (await titles()).map((title) => title.includes("уменьшен"));
    const kept = shrunk.filter((x) => !x).length;
    assert.ok(kept > 0 && kept < 10, JSON.stringify(shrunk));
    const byWeight = sizes.map((size, i) => ({ size, i })).sort((a, b) => b.size - a.size);
    assert.deepEqual(byWeight.map(({ i }) => shrunk[i]), byWeight.map((_, rank) => rank < 10 - kept), JSON.stringify({ sizes, shrunk }));
    assert.equal(await note(), "");
    await removeAll();
  });

  test("the noted feature and the time in the notes area reach the periodic report", async () => {
    const report = await until("the periodic report", () => usage().find((b) => typeof b.feature_counts === "string"), 60000);
    assert.deepEqual(JSON.parse(report.feature_counts), { "e2e.probe": 2 });
    assert.equal(report.is_new_session, false);
    assert.equal(report.workspace, "notes");
    assert.ok(report.session_seconds >= 3300, String(report.session_seconds));
    assert.ok(report.workspace_time.notes > 0, JSON.stringify(report.workspace_time));
  });

  test("presence says active, and idle once the window manager minimises the window", async () => {
    await until("an active presence", () => presence().some((b) => b.state === "active"), 20000);
    const seen = presence().length;
    const id = await findWindow(program.pid(), "^QN Veduzade$");
    xdotool("windowminimize", "--sync", id);
    try {
      await until("the window iconified", () => netState(id).includes("_NET_WM_STATE_HIDDEN") && !mapped(id), 10000);
      const idle = await until("an idle presence", () => presence().slice(seen).find((b) => b.state === "idle"), 20000);
      assert.deepEqual(Object.keys(idle), ["app_version", "hardware_hash", "key", "state"]);
      assert.equal(idle.key, TELEMETRY_KEY);
    } finally {
      xdotool("windowactivate", "--sync", id);
    }
  });
});
