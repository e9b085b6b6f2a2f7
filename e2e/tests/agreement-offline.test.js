// The agreement screen and the support window of a user whose machine
// cannot reach the maker's service: the documents' links still take the
// program's roads (the site's address to the desktop's opener, told with the
// address to copy; the notices from the program's folder), a mailing address
// that cannot take a letter stops everything, and the support window shows
// the requests kept from an earlier run.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { appSettingsDir, closedPort, pageValue, programPath, screenshot, startProgram, storageWith, stretched, waitForBridge } from "../lib/session.js";
import { forgetAccountKey, storeAccountKey } from "../lib/review_double.js";
import { clickInWindow, pointer, typeWatched, until, xdotool } from "../lib/x11.js";

const SHOTS = process.env.QN_E2E_SHOTS ?? "";
const KEY = "e2e-agreement-offline-key-3c9e";

describe("the agreement screen and support offline", { timeout: stretched(180000) }, () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-agree-offline-"));
  const opened = path.join(scratch, "opened.txt");
  const data = path.join(scratch, "data");
  let program;
  let home;
  let site;

  const value = (expr) => program.session.executeScript(`return ${expr};`);
  const page = (body, ...args) => pageValue(program.session, body, ...args);
  const waitFor = (expr, what, ms = 60000) => until(() => value(expr), what, stretched(ms));
  const legalFile = () => path.join(appSettingsDir(home.config), "legal.json");
  const readLegal = () => (existsSync(legalFile()) ? JSON.parse(readFileSync(legalFile(), "utf8")) : null);
  const openedLines = () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);
  // A click of the real pointer on the middle of an element, the window in front.
  const clickOn = (sel) => clickInWindow(program.session, program.pid(), sel);
  const fieldValue = () => value("document.querySelector('[data-legal-email]').value");
  const typeAddress = async (text) => {
    await clickOn("[data-legal-email]");
    await waitFor("document.activeElement?.matches('[data-legal-email]') ?? false", "the e-mail field did not take the caret");
    xdotool("key", "--clearmodifiers", "ctrl+a");
    xdotool("key", "--clearmodifiers", "BackSpace");
    await until(async () => (await fieldValue()) === "", "the field was not emptied");
    await typeWatched(text, fieldValue);
  };

  before(async () => {
    forgetAccountKey();
    storeAccountKey(KEY);
    // What the desktop's opener is asked to show is written down instead.
    const bin = path.join(scratch, "bin");
    mkdirSync(bin, { recursive: true });
    writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(path.join(bin, "xdg-open"), 0o755);
    // The requests as an earlier run, with the service there, kept them.
    const saved = path.join(data, "com.vestra.kestrixapp");
    mkdirSync(saved, { recursive: true });
    const at = Math.floor(Date.now() / 1000) - 86400;
    const message = (id, author, text, extra = {}) => ({ ticket_id: 4101, id, author, text, at: at + id % 100, status: "", reactions: {}, attachments: [], ...extra });
    writeFileSync(path.join(saved, "support_inbox.json"), JSON.stringify({
      account: createHash("sha256").update(KEY).digest("hex"),
      saved_at: at * 1000 + 60000,
      answer: { items: [message(9001, "user", "Не открывается проект после обновления"), message(9002, "support", "Пришлите, пожалуйста, журнал действий — посмотрим.", { status: "answered" })] },
    }));
    home = storageWith(path.join(scratch, "home"), { schemaVersion: 19, tasks: [], notes: [], settings: { wizardDone: true, ui: { lang: "ru" } } });
    // Nothing listens at the service's address.
    site = `localhost:${await closedPort()}`;
    program = await startProgram({
      legal: "fresh",
      env: { ...home.env, XDG_DATA_HOME: data, QN_SERVICE_HOST: site, PATH: `${bin}:${process.env.PATH}` },
    });
    await waitForBridge(program.session);
  });
  after(async () => {
    await program?.stop();
    forgetAccountKey();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the site's documents go to the opener and the screen gives their address; the notices open from the program's folder", async () => {
    await waitFor("!!document.querySelector('[data-legal-agreement]')", "the agreement screen did not show");
    await clickOn('[data-legal-link="license"]');
    await waitFor("document.querySelector('[data-legal-address]')?.dataset.legalAddress === 'offline'", "the screen did not say the site does not answer");
    const address = `https://${site}/legal/`;
    assert.equal(await value("document.querySelector('[data-legal-address-url]').value"), address);
    await until(() => openedLines().includes(address), "the address did not reach the desktop's opener", stretched(10000));

    await clickOn('[data-legal-link="third_party"]');
    const notices = path.join(path.dirname(programPath()), "THIRD-PARTY-NOTICES.txt");
    await until(() => openedLines().includes(notices), `the notices were not opened from ${notices}`, stretched(10000));
    assert.ok(existsSync(notices));
    await screenshot(SHOTS, "agreement-10-offline-links");
  });

  test("a mailing address that cannot take a letter stops everything with a Russian note; a real one goes", async () => {
    await clickOn("[data-legal-required]");
    await waitFor("document.querySelector('[data-legal-required]').checked", "the required box was not ticked");
    await clickOn("[data-legal-box-mailing]");
    await waitFor("!document.querySelector('[data-legal-email]').disabled", "the e-mail field stayed disabled");
    for (const bad of ["abc@", "not an email"]) {
      await typeAddress(bad);
      await waitFor("document.querySelector('[data-legal-error]').textContent === ''", "the note of the earlier address stayed");
      await clickOn("[data-legal-accept]");
      await waitFor("/Проверьте адрес e-mail/.test(document.querySelector('[data-legal-error]').textContent)", `«${bad}» was not refused`);
      assert.equal(readLegal()?.accepted?.license ?? null, null, `the agreement went with «${bad}»`);
      assert.deepEqual(readLegal()?.queue ?? [], [], `something was queued with «${bad}»`);
      if (bad === "abc@") await screenshot(SHOTS, "agreement-11-bad-address");
    }
    await typeAddress("me@example.org");
    await clickOn("[data-legal-accept]");
    await waitFor("!document.querySelector('[data-legal-agreement]')", "the agreement screen stayed");
    const stored = readLegal();
    assert.deepEqual(stored.queue.map((r) => [r.doc, r.email ?? ""]), [["consent_mailing", "me@example.org"], ["license", ""]]);
  });

  test("the support window shows the requests kept from the earlier run and says the service does not answer", async () => {
    await waitFor("!!document.querySelector('[data-assistant-open]')", "the frame did not come up");
    await page("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'support' } })); return true;");
    await waitFor("!!document.querySelector('[data-ticket-row=\"4101\"]')", "the kept requests are not listed");
    await waitFor("!!document.querySelector('[data-support-offline=\"saved\"]')", "the window did not say the service does not answer");
    await waitFor("/журнал действий/.test(document.querySelector('[data-ticket=\"4101\"]')?.textContent ?? '')", "the kept request cannot be read");
    await screenshot(SHOTS, "support-12-offline");
  });
});
