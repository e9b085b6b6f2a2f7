// Signing in on a fresh profile in the real window, against the loopback
// review double: the review card without a key says so and its button opens
// the account section; a wrong key typed there (through the X server) is
// checked and refused with "Ключ не подходит" and not kept; the right key is
// checked, kept in the session's secret store (read back with secret-tool
// under the attributes the program uses), the review card connects by itself
// and a version sent from the page reaches the double with the key;
// "Выйти" takes the key out of the secret store again. The key is typed
// with xdotool (it is ASCII) and never shows in the page, the network
// journal or the action log.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { APP_SECRET_SERVICE } from "../lib/double_program.js";
import { forgetAccountKey, startReviewDouble } from "../lib/review_double.js";
import { appSettingsDir, invokeValue, screenshot, startProgram, storageWith, stretched, waitForBridge } from "../lib/session.js";
import { clickInWindow, pointer, until, xdotool } from "../lib/x11.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const KEY = "qk_e2e_sign_in_4b7d0e91";
const WRONG = "qk_e2e_wrong_000";
const PROFILE = {
  code: "QN7F2K",
  name: "Анна Лебедева",
  email: "anna@example.test",
  requests_enabled: true,
  folder_hint: null,
  server_time: 1766000000,
  limits: { video_bytes: 2147483648, per_day: 20, keep_days: 14 },
};
const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;
const shots = process.env.QN_SHOTS;

// What the secret store holds under the program's attributes; null for nothing.
function lookupKey() {
  const found = spawnSync("secret-tool", ["lookup", "service", APP_SECRET_SERVICE, "account", "account-key"], { encoding: "utf8", timeout: 10000 });
  if (found.error) throw found.error;
  return found.status === 0 ? found.stdout : null;
}

function makeVideo(file) {
  const made = spawnSync(
    "ffmpeg",
    ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=320x240:rate=25", "-pix_fmt", "yuv420p", "-threads", "1", "-y", file],
    { encoding: "utf8", timeout: 60000 },
  );
  assert.equal(made.status, 0, made.stderr);
}

describe("signing in with the account key", { timeout: stretched(240000), skip }, () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-account-"));
  let review;
  let program;
  let home;

  const value = (expr) => program.session.executeScript(`return ${expr};`);
  const waitFor = (expr, what, ms = 60000) => until(() => value(expr), what, stretched(ms));
  const stateIs = (kind, ms) => waitFor(`document.querySelector("[data-account-state]")?.dataset.accountState === ${JSON.stringify(kind)}`, `the account section did not reach ${kind}`, ms);
  const stateText = () => value(`document.querySelector("[data-account-state]")?.textContent`);
  // A click of the real pointer on the middle of an element, the window in front.
  const clickOn = (sel) => clickInWindow(program.session, program.pid(), sel);
  const typeKey = async (key) => {
    await clickOn("[data-account-key]");
    await waitFor(`document.activeElement?.hasAttribute("data-account-key")`, "the key field did not take the focus");
    xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace");
    xdotool("type", "--delay", "20", key);
    await waitFor(`document.querySelector("[data-account-key]").value === ${JSON.stringify(key)}`, "the typed key did not arrive");
  };

  before(async () => {
    forgetAccountKey();
    review = await startReviewDouble();
    await review.setProfile(PROFILE);
    home = storageWith(path.join(scratch, "home"), {
      schemaVersion: 19,
      tasks: [],
      notes: [],
      settings: { wizardDone: true, ui: { lang: "ru" } },
      workspaces: { active: "review", docs: { tabs: [], activeTabId: null, recent: [] } },
    });
    program = await startProgram({
      env: { ...home.env, XDG_DATA_HOME: path.join(scratch, "data"), QN_SERVICE_HOST: review.host, QN_SERVICE_CA: review.caFile },
    });
    await waitForBridge(program.session);
  });
  after(async () => {
    await program?.stop();
    await review?.stop();
    forgetAccountKey();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the review card without a key says so, and its button opens the account section", async () => {
    await waitFor(`!!document.querySelector("[data-fb-status-card] [data-no-key-prompt=review]")`, "the review card did not ask for the key", 40000);
    const said = await value(`document.querySelector("[data-no-key-prompt=review]").textContent`);
    assert.match(said, /нужен ключ аккаунта/);
    assert.match(said, /Ввести ключ/);
    await screenshot(shots, "account-review-card-no-key");

    await clickOn("[data-no-key-prompt=review] [data-no-key-open]");
    await waitFor(`document.querySelector("[data-set-page]")?.dataset.setPage === "account"`, "the account section did not open");
    await stateIs("empty");
    assert.equal(await value(`document.querySelector("[data-account-key]").type`), "password");
    await screenshot(shots, "account-empty");
  });

  test("a wrong key is checked, refused with «Ключ не подходит» and not kept", async () => {
    // Held for a moment, so that the checking state can be seen.
    await review.script("GET", "/v1/fb/me", { status: 401, json: { error: "unknown_key", message: "unknown key" }, once: true, delay_ms: 2500 });
    await typeKey(WRONG);
    await clickOn("[data-account-save]");
    await stateIs("checking", 5000);
    assert.equal(await stateText(), "Проверяю ключ…");
    assert.equal(await value(`document.querySelector("[data-account-key]").type`), "password", "the key shows while it is checked");
    await screenshot(shots, "account-checking");
    await stateIs("refused");
    assert.equal(await stateText(), "Ключ не подходит");
    await screenshot(shots, "account-wrong-key");
    assert.equal(lookupKey(), null, "the refused key is in the secret store");
    const tried = (await review.requests()).filter((r) => r.method === "GET" && r.path === "/v1/fb/me");
    assert.deepEqual(tried.map((r) => r.headers["x-qn-key"]), [WRONG]);
  });

  test("the right key is checked and kept in the secret store; the card connects and a version goes out with it", async () => {
    await typeKey(KEY);
    // Enter in the field saves, as the button does.
    xdotool("key", "--clearmodifiers", "Return");
    await stateIs("signed_in");
    assert.equal(await stateText(), "Вошли как Анна Лебедева (anna@example.test)");
    assert.equal(lookupKey(), KEY);
    assert.equal(await value(`document.querySelector("[data-account-key]").value`), "", "the kept key stays in the field");
    await screenshot(shots, "account-signed-in");

    // Closed, the window leaves the review card, which connects without a click.
    xdotool("key", "--clearmodifiers", "Escape");
    await waitFor(`!document.querySelector("[data-settings-modal]")`, "the settings window did not close");
    await waitFor(`document.querySelector("[data-fb-status-card]")?.dataset.fbStatusCard === "on"`, "the review card did not connect", 30000);
    assert.match(await value(`document.querySelector("[data-fb-status-card]").textContent`), /QN7F2K/);

    const video = path.join(scratch, "версия.mp4");
    makeVideo(video);
    const id = await invokeValue(program.session, "fb_send_version", {
      req: { session: "sess-account-e2e", link_id: 5, title: "Первая версия", kind: "video", files: [{ path: video, role: "video" }] },
    });
    assert.equal(typeof id, "string");
    await until(async () => (await review.uploads()).committed.length === 1, "the version was not committed by the engine", stretched(60000));
    const calls = (await review.requests()).filter((r) => r.path.startsWith("/v1/fb/") && r.path !== "/v1/fb/me");
    assert.ok(calls.length > 0);
    assert.ok(calls.every((r) => r.headers["x-qn-key"] === KEY), JSON.stringify(calls.map((r) => [r.path, r.headers["x-qn-key"]])));
  });

  test("the key is in no log, no journal, no crash record and not in the page", async () => {
    const report = await invokeValue(program.session, "net_report");
    assert.match(report, /фидбэк GET \/v1\/fb\/me/);
    assert.equal(report.includes(KEY) || report.includes(WRONG), false, "the network report holds a key");
    const entries = await invokeValue(program.session, "actionlog_snapshot");
    assert.ok(entries.some((e) => e.name === "account.key.save"), "no account.key.save in the action log");
    assert.equal(JSON.stringify(entries).includes(KEY), false, "the action log holds the key");
    assert.equal(await value(`document.documentElement.outerHTML.includes(${JSON.stringify(KEY)})`), false, "the page holds the key");
    const settings = appSettingsDir(home.config);
    assert.equal(existsSync(path.join(settings, "crash_report.json")), false);
    for (const name of readdirSync(settings)) assert.notEqual(name, "crash_backtrace.txt");
  });

  test("«Выйти» removes the key from the secret store", async () => {
    await clickOn("[data-settings-button]");
    await waitFor(`!!document.querySelector("[data-settings-modal]")`, "the settings window did not open");
    if (!(await value(`!!document.querySelector("[data-set-item=account]")`))) await clickOn("[data-set-group=account]");
    await clickOn("[data-set-item=account]");
    await stateIs("signed_in");
    await clickOn("[data-account-sign-out]");
    await stateIs("signed_out");
    assert.equal(lookupKey(), null, "the key is still in the secret store");
    assert.equal(await value(`!!document.querySelector("[data-account-sign-out]")`), false);
  });

  test("without the key the support composer says so before anything is written, and leads back to the section", async () => {
    await clickOn("[data-set-item=support]");
    await waitFor(`document.querySelector("[data-set-page]")?.dataset.setPage === "support"`, "the support page did not show");
    if (!(await value(`!!document.querySelector("[data-support-compose]")`))) await clickOn("[data-support-new]");
    await waitFor(`!!document.querySelector("[data-support-compose] [data-no-key-prompt=support]")`, "the composer did not ask for the key");
    assert.equal(await value(`document.querySelector("[data-sup-text]").value`), "");
    assert.match(await value(`document.querySelector("[data-no-key-prompt=support]").textContent`), /нужен ключ аккаунта/);
    await screenshot(shots, "account-support-no-key");
    await clickOn("[data-no-key-prompt=support] [data-no-key-open]");
    await waitFor(`document.querySelector("[data-set-page]")?.dataset.setPage === "account"`, "the prompt did not lead to the account section");
    await stateIs("empty");
  });

  test("the service host set in the section is kept in service.json, and QN_SERVICE_HOST still wins", async () => {
    const file = path.join(appSettingsDir(home.config), "service.json");
    await clickOn("[data-service-host-box] > summary");
    await waitFor(`document.querySelector("[data-service-host-box]").open`, "the service host block did not open");
    assert.ok(await value(`!!document.querySelector("[data-service-host-env]")`), "no word that the environment sets the host");
    await clickOn("[data-service-host]");
    xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace");
    xdotool("type", "--delay", "20", "svc.example.org:8443");
    await clickOn("[data-service-host-save]");
    await waitFor(`!!document.querySelector("[data-service-host-line]")`, "the host was not saved");
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")), { host: "svc.example.org:8443" });
    // The double stays the host while the environment names it.
    assert.equal(await value(`document.querySelector("[data-service-host-line]").textContent`), `Программа обращается к ${review.host}.`);
    await screenshot(shots, "account-service-host");
    await clickOn("[data-service-host-reset]");
    await until(() => !existsSync(file), "service.json was not removed", stretched(10000));
  });
});
