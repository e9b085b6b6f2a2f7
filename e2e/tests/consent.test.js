// The consents in the real window, started once against the loopback HTTPS
// double of the maker's service: a consent whose edition the service changed
// is asked again once the published editions are read, and closing the
// question revokes it; on the documents page the mailing switch sends the
// address trimmed and the crash-report switch follows the native state;
// forgetting the e-mail address asks in a system dialog first; and two paid
// requests at once share one offer dialog.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { appSettingsDir, invokeValue, pageValue, startProgram, storageWith, stretched, waitForBridge } from "../lib/session.js";
import { forgetAccountKey, storeAccountKey } from "../lib/review_double.js";
import { startUpdateDouble } from "../lib/update_double.js";
import { activate, clickInWindow, pointer, typeWatched, until, visibleWindows, waitForDialog, xdotool } from "../lib/x11.js";

const KEY = "e2e-consent-key-51f0";

describe("consents", { timeout: stretched(180000) }, () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-consent-"));
  const received = [];
  // The published editions are held until the test lets them go.
  const heldVersions = [];
  let holdVersions = true;
  const published = { documents: { consent_telemetry: { version: "2" } } };
  const pictureReply = { result: { data: [{ b64_json: "UE5HLWUyZQ==" }] }, credits_charged: 5, credits_left: 95 };
  let double;
  let program;
  let home;

  const value = (expr) => program.session.executeScript(`return ${expr};`);
  const page = (body, ...args) => pageValue(program.session, body, ...args);
  const waitFor = (expr, what, ms = 20000) => until(() => value(expr), what, stretched(ms));
  const legalFile = () => path.join(appSettingsDir(home.config), "legal.json");
  const readLegal = () => (existsSync(legalFile()) ? JSON.parse(readFileSync(legalFile(), "utf8")) : null);
  const sentTo = (route) => received.filter((r) => r.path === route);
  const json = (res, status, body) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify(body));
  };

  // A click of the real pointer on the middle of an element, the window in front.
  const clickOn = (sel) => clickInWindow(program.session, program.pid(), sel);

  before(async () => {
    forgetAccountKey();
    storeAccountKey(KEY);
    double = await startUpdateDouble();
    const remember = (req, then) => {
      let body = "";
      req.on("data", (piece) => { body += piece; });
      req.on("end", () => {
        received.push({ path: req.url, body: body ? JSON.parse(body) : null });
        then();
      });
    };
    const routes = double.state.routes;
    routes.set("/legal/versions.json", (req, res) => remember(req, () => {
      if (holdVersions) heldVersions.push(res);
      else json(res, 200, published);
    }));
    for (const route of ["/v1/legal/accept", "/v1/legal/revoke"]) routes.set(route, (req, res) => remember(req, () => json(res, 200, { ok: true })));
    routes.set("/v1/account/email/delete", (req, res) => remember(req, () => json(res, 200, { ok: true })));
    routes.set("/v1/ai/generate", (req, res) => remember(req, () => json(res, 200, pictureReply)));

    home = storageWith(path.join(scratch, "home"), { schemaVersion: 19, tasks: [], notes: [], settings: { wizardDone: true, ui: { lang: "ru" } } });
    // A user who accepted the agreement and telemetry at the edition before the one the service now publishes.
    const at = "2026-01-01T00:00:00+00:00";
    const accepted = (version) => ({ version, ui_text_sha256: "0".repeat(64), lang: "ru", at });
    mkdirSync(appSettingsDir(home.config), { recursive: true });
    writeFileSync(legalFile(), JSON.stringify({ accepted: { license: accepted("1.1"), consent_telemetry: accepted("1.1") } }));
    program = await startProgram({ env: { ...home.env, QN_SERVICE_HOST: double.host, QN_SERVICE_CA: double.caFile } });
    await waitForBridge(program.session);
  });
  after(async () => {
    await program?.stop();
    for (const res of heldVersions) res.destroy();
    await double?.stop();
    forgetAccountKey();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("a consent of a replaced edition is asked again once the editions are read; closing the question revokes it", async () => {
    await until(() => heldVersions.length > 0, "the page did not ask for the published editions", stretched(20000));
    await waitFor("!!document.querySelector('[data-titlebar-brand]')", "the frame did not come up");
    assert.equal(await value("!!document.querySelector('[data-legal-reask]')"), false, "asked again before the editions were read");
    assert.equal(readLegal().accepted.consent_telemetry.version, "1.1");

    holdVersions = false;
    for (const res of heldVersions.splice(0)) json(res, 200, published);
    await waitFor("document.querySelector('[data-legal-reask]')?.dataset.legalReask === 'consent_telemetry'", "the re-ask did not show");
    assert.equal(await value("document.querySelector('[data-legal-reask-box=\"consent_telemetry\"]').checked"), false);
    await clickOn("[data-legal-reask-done]");
    await waitFor("!document.querySelector('[data-legal-reask]')", "the re-ask stayed");
    const stored = readLegal();
    assert.equal(stored.accepted.consent_telemetry, undefined, "the consent is still held as accepted");
    assert.equal(stored.asked.consent_telemetry, "2");
    assert.ok(stored.accepted.license, "the agreement went with the consent");
    await until(() => sentTo("/v1/legal/revoke").length === 1, "the revocation did not reach the service", stretched(15000));
    assert.deepEqual(sentTo("/v1/legal/revoke")[0].body, { doc: "consent_telemetry", license_key: KEY });
    const summary = await invokeValue(program.session, "legal_state");
    assert.deepEqual([summary.stale, summary.reask], [[], []]);
  });

  test("the documents page sends the mailing address trimmed and follows the crash-report choice", async () => {
    await page("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'docs' } })); return true;");
    await waitFor("document.querySelectorAll('[data-legal-docs] [data-legal-doc]').length === 7", "the documents page did not open");

    const mailing = '[data-consent-row="consent_mailing"]';
    const field = `${mailing} [data-consent-email]`;
    await clickOn(field);
    await waitFor(`document.activeElement?.matches(${JSON.stringify(field)}) ?? false`, "the address field did not take the caret");
    // Spaces around the address, as one pasted with them.
    xdotool("key", "--clearmodifiers", "space");
    await typeWatched("me@example.org", () => value(`document.querySelector(${JSON.stringify(field)}).value`));
    xdotool("key", "--clearmodifiers", "space");
    await clickOn(`${mailing} [data-consent-switch]`);
    await until(() => sentTo("/v1/legal/accept").some((r) => r.body.docs[0].doc === "consent_mailing"), "the mailing consent did not reach the service", stretched(15000));
    const sent = sentTo("/v1/legal/accept").find((r) => r.body.docs[0].doc === "consent_mailing");
    assert.equal(sent.body.meta.email, "me@example.org");
    assert.equal(sent.body.license_key, KEY);
    await waitFor(`document.querySelector('${mailing} [data-consent-switch]').checked && !document.querySelector(${JSON.stringify(field)})`, "the switch did not turn on or the field stayed");
    assert.equal(readLegal().accepted.consent_mailing.version, "1.1");

    const crash = '[data-consent-row="crash_anon"] [data-consent-switch]';
    const settled = (on) => `document.querySelector('${crash}').checked === ${on} && !document.querySelector('${crash}').disabled`;
    assert.equal(await value(`document.querySelector('${crash}').checked`), true, "crash reports are off though never chosen");
    await clickOn(crash);
    await until(() => readLegal().crash_anon === false, "the choice was not stored");
    await waitFor(settled(false), "the switch did not follow the state");
    assert.equal((await invokeValue(program.session, "legal_state")).crash_anon, false);
    await clickOn(crash);
    await until(() => readLegal().crash_anon === true, "the choice was not stored again");
    await waitFor(settled(true), "the switch did not follow the state again");
  });

  test("«Удалить мой e-mail» asks in a system dialog first; declined nothing is sent, agreed the service is asked", async () => {
    const button = "[data-legal-email-delete] button";
    const answerDialog = async (key) => {
      await clickOn(button);
      // The question carries the program's name as its title.
      const dialog = await waitForDialog("QN Veduzade");
      assert.equal(sentTo("/v1/account/email/delete").length, 0, "the address went before the user agreed");
      await activate(dialog);
      xdotool("key", "--clearmodifiers", key);
      await until(async () => !(await visibleWindows()).has(dialog), "the dialog stayed", stretched(60000));
    };

    await answerDialog("Escape");
    await answerDialog("Return");
    await waitFor("document.querySelector('[data-legal-email-outcome]')?.dataset.legalEmailOutcome === 'done'", "the deletion was not reported done");
    assert.deepEqual(sentTo("/v1/account/email/delete").map((r) => r.body), [{ license_key: KEY }], "the declined question sent the address or the agreed one did not");
  });

  test("two paid requests at once show the offer once; accepting it lets both go on", async () => {
    await page(`window.__offers = 0;
      new MutationObserver((changes) => {
        for (const c of changes) for (const n of c.addedNodes) {
          if (n.nodeType === 1 && (n.matches('[data-legal-offer]') || n.querySelector('[data-legal-offer]'))) window.__offers += 1;
        }
      }).observe(document.body, { childList: true, subtree: true });
      const A = window.__qnTest.assistant;
      const one = (n) => {
        const g = A.newGeneration();
        return A.startPaidJob({ idempotencyKey: g.key, startedAt: g.t0, kind: "image", model: "img-e2e", params: { prompt: "маяк " + n }, job: "gen:e2e-offer-" + n });
      };
      window.__paid = null;
      Promise.allSettled([one(1), one(2)]).then((settled) => { window.__paid = settled; });
      return true;`);
    await waitFor("!!document.querySelector('[data-legal-offer]')", "the offer was not asked");
    assert.equal(sentTo("/v1/ai/generate").length, 0, "a paid request went out before the offer was accepted");
    await clickOn("[data-legal-offer-accept]");
    // A second dialog for the other caller would hold it: either ends the wait.
    await waitFor("window.__paid !== null || window.__offers > 1", "the paid requests did not end");
    assert.equal(await value("window.__offers"), 1, "the offer was asked more than once");
    const settled = await value("window.__paid");
    assert.deepEqual(settled.map((s) => s.status), ["fulfilled", "fulfilled"], JSON.stringify(settled));
    assert.equal(sentTo("/v1/ai/generate").length, 2);
    assert.equal(await value("!!document.querySelector('[data-legal-offer]')"), false);
    assert.equal(readLegal().accepted.offer.version, "1.1");
  });
});
