// The settings window in the real window, started once: the gear opens it
// with the search focused, Escape closes it and the action log holds both;
// the light theme applies at once and is kept; 110 % zooms the page.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invokeValue, pageValue, readStoredDoc, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until, xdotool } from "../lib/x11.js";


describe("settings window", () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-settings-"));
  let program;
  let session;
  let home;
  const page = (body, ...args) => pageValue(session, body, ...args);
  const value = (expr) => session.executeScript(`return ${expr};`);
  const click = (sel) => page(`document.querySelector(${JSON.stringify(sel)}).click();`);
  const waitFor = (expr, what, ms = 15000) => until(() => value(expr), what, ms);
  const open = async () => {
    await click("[data-settings-button]");
    await waitFor("!!document.querySelector('[data-settings-modal]')", "the settings window did not open");
  };

  before(async () => {
    home = storageWith(path.join(scratch, "home"), {
      schemaVersion: 19,
      tasks: [],
      notes: [],
      settings: { wizardDone: true, theme: "dark", ui: { lang: "ru" } },
      workspaces: { active: "manage", docs: { tabs: [], activeTabId: null, recent: [] } },
    });
    program = await startProgram({ env: home.env });
    session = program.session;
    await waitForBridge(session);
    await waitFor("!!document.querySelector('[data-settings-button]') && !!window.__qnTest.store.getState().data", "the work frame did not show", 30000);
  });
  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the gear opens the window with the search focused; Escape closes it; both are logged", async () => {
    await open();
    await waitFor("document.activeElement?.hasAttribute('data-set-search')", "the search field did not take the focus");
    xdotool("key", "--clearmodifiers", "Escape");
    await waitFor("!document.querySelector('[data-settings-modal]')", "Escape did not close the window");
    const names = async () => (await invokeValue(session, "actionlog_snapshot", {})).map((e) => e.name);
    await until(async () => {
      const n = await names();
      return n.includes("settings.open") && n.includes("settings.close");
    }, "the action log did not get settings.open and settings.close", 15000);
  });

  test("«Светлая» turns the page light at once and the document keeps it", async () => {
    await open();
    await click("[data-set-item=look]");
    await waitFor("!!document.querySelector('[data-set-section=theme]')", "the look page did not show");
    await page(`[...document.querySelectorAll("[data-set-section=theme] .qs-choice__btn")].find((b) => b.textContent === "Светлая").click();`);
    await waitFor("document.documentElement.getAttribute('data-theme') === 'light'", "the page did not turn light");
    // The frame redraws in the new theme; the window stays on its page.
    await waitFor("document.querySelector('[aria-current=page]')?.dataset.setItem === 'look'", "the settings window did not stay open on its page");
    await until(() => readStoredDoc(home.root).settings.theme === "light", "the theme was not saved", 15000);
  });

  test("110 % zooms the page", async () => {
    if (!(await value("!!document.querySelector('[data-settings-modal]')"))) await open();
    await click("[data-set-item=look]");
    await waitFor("!!document.querySelector('[data-set-scale-preset]')", "the scale presets did not show");
    const before = await value("window.innerWidth");
    await click("[data-set-scale-preset='1.1']");
    await until(async () => {
      const now = await value("window.innerWidth");
      return Math.abs(before / now - 1.1) < 0.03;
    }, "the page was not zoomed to 110 %", 15000);
    await until(() => readStoredDoc(home.root).settings.uiScale === 1.1, "the scale was not saved", 15000);
  });
});
