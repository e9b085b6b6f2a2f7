// The language chosen on the agreement screen stays the interface's on a
// machine whose system language is not Russian (C.UTF-8): it is written into
// the main document and still in force after two restarts.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { readStoredDoc, screenshot, startProgram, storageWith, stretched, waitForBridge } from "../lib/session.js";
import { clickInWindow, pointer, until } from "../lib/x11.js";

const SHOTS = process.env.QN_E2E_SHOTS ?? "";
const CYRILLIC = /[а-яё]/i;

describe("the language chosen on the agreement screen", { timeout: stretched(240000) }, () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-language-"));
  // A document from before, with no language of its own; the agreement not yet accepted.
  const home = storageWith(path.join(scratch, "home"), { schemaVersion: 19, tasks: [], notes: [], settings: { wizardDone: true } });
  // The system speaks no Russian: LANGUAGE empty, the C locale everywhere.
  const env = { ...home.env, LANG: "C.UTF-8", LC_ALL: "C.UTF-8", LC_MESSAGES: "C.UTF-8", LANGUAGE: "" };
  let program = null;

  const value = (expr) => program.session.executeScript(`return ${expr};`);
  const waitFor = (expr, what, ms = 60000) => until(() => value(expr), what, stretched(ms));
  // A click of the real pointer on the middle of an element, the window in front.
  const clickOn = (sel) => clickInWindow(program.session, program.pid(), sel);
  const storedLang = () => {
    try {
      return readStoredDoc(home.root).settings?.ui?.lang ?? null;
    } catch {
      return null;
    }
  };

  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("RU on the agreement screen is written into the document and stays through two restarts", async () => {
    program = await startProgram({ env, legal: "fresh" });
    await waitForBridge(program.session);
    await waitFor("!!document.querySelector('[data-legal-agreement]')", "the agreement screen did not show");
    assert.doesNotMatch(await value("navigator.language"), /^ru/i, "the system language is Russian after all");
    assert.equal(await value("document.documentElement.lang"), "en", "a C.UTF-8 system did not start English");
    await screenshot(SHOTS, "language-00-agreement-english");

    await clickOn('[data-legal-lang="ru"]');
    await waitFor("document.documentElement.lang === 'ru'", "RU did not switch the page");
    assert.equal(await value("document.querySelector('[data-legal-lang=\"ru\"]').getAttribute('aria-pressed')"), "true");
    assert.match(await value("document.querySelector('[data-legal-agreement]').textContent"), /Лицензионное соглашение/);
    await clickOn("[data-legal-required]");
    await waitFor("document.querySelector('[data-legal-required]').checked", "the required box was not ticked");
    await clickOn("[data-legal-accept]");
    await waitFor("!document.querySelector('[data-legal-agreement]') && !!document.querySelector('[data-assistant-open]')", "the frame did not follow the agreement");
    await until(() => storedLang() === "ru", "the choice did not reach the document", stretched(20000));
    await program.stop();
    program = null;

    for (const round of [1, 2]) {
      program = await startProgram({ env });
      await waitForBridge(program.session);
      await waitFor("!!document.querySelector('[data-assistant-open]')", `the frame did not come up on start ${round}`);
      await waitFor("document.documentElement.lang === 'ru'", `start ${round} is not Russian`);
      assert.match(await value("document.querySelector('[data-assistant-open]').title"), CYRILLIC, `start ${round} shows English texts`);
      assert.equal(storedLang(), "ru");
      if (round === 2) await screenshot(SHOTS, "language-01-second-restart");
      await program.stop();
      program = null;
    }
  });
});
