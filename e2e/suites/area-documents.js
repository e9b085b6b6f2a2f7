// Opening and creating documents from an area in the real window: a unique
// project cannot be created without its folder, and a project file holding
// only edit pages, opened from the canvas area, adds its notes without a tab
// and says so.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, painted, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";
import { pickInDialog, until as poll, visibleWindows } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-area-docs-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 30000) => poll(async () => { try { return await check(); } catch { return false; } }, what, timeoutMs);
const has = (session, selector) => session.executeScript("return !!document.querySelector(arguments[0]);", selector);
const click = (session, selector) => session.executeScript("document.querySelector(arguments[0]).click();", selector);
const state = (session, body) => pageValue(session, `const d = window.__qnTest.store.getState().data; ${body}`);

describe("documents opened and created from an area", { timeout: 300000 }, () => {
  const store = storageWith(path.join(scratch, "store"), {
    schemaVersion: 19,
    tasks: [],
    notes: [{ id: "n0", title: "Есть", tabs: [{ id: "c0", type: "canvas", name: "Холст 1", content: "{}" }] }],
    settings: { wizardDone: true, appMode: "manage" },
    workspaces: { active: "canvas", docs: { tabs: [{ id: "t0", kind: "note", objectId: "n0", pageTabId: "c0" }], activeTabId: "t0", recent: [] } },
  });
  let program;

  before(async () => {
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return window.__qnTest.store?.getState().data != null && document.querySelector('[data-root-area]')?.dataset.rootArea === 'canvas';"), "the canvas area did not show");
  });
  after(async () => program?.stop());

  const openAction = async (session) => {
    await session.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true }));");
    await until(() => has(session, "[data-palette] input"), "the palette did not open");
    await session.actions().sendKeys("Открыть документ").perform();
    const row = "[...document.querySelectorAll('[data-pal-idx]')].find((e) => e.textContent.includes('Открыть документ Менеджмента'))";
    await until(() => session.executeScript(`return !!${row};`), "no open-or-create row in the palette");
    await session.executeScript(`${row}.click();`);
    await until(() => has(session, "[data-project-kind]"), "the project-kind choice did not open");
  };

  test("a unique project cannot be created without a folder", async () => {
    const { session } = program;
    await openAction(session);
    await click(session, "[data-pk='unique']");
    await until(() => has(session, "[data-doc-settings='folder'] [data-ps-name]"), "the settings with a required folder did not open");
    assert.equal(await session.executeScript("return document.querySelector('[data-ps-create]').disabled;"), true);
    const notes = await state(session, "return d.notes.length;");
    await session.actions().sendKeys("Клип").perform();
    await session.executeScript("document.querySelector('[data-ps-name]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));");
    // The Enter's work, if it did any, is drawn and saved by now.
    await painted(session);
    await pageValue(session, "await window.__qnTest.store.getState().flush(); return true;");
    assert.equal(await state(session, "return d.notes.length;"), notes, "a note was made without a folder");
    assert.equal(await session.executeScript("return document.querySelector('[data-ps-create]').disabled;"), true);
    await session.executeScript("document.querySelector('.qn-modal__close').click();");
    await until(async () => !(await has(session, "[data-doc-settings]")), "the settings did not close");
  });

  test("a project file with only edit pages opened from the canvas adds its notes, opens no tab and says so", async () => {
    const { session } = program;
    const file = path.join(scratch, "montage.qnproj");
    writeFileSync(file, JSON.stringify({
      v: 1, kind: "qn-project", name: "Montage", savedAt: "2026-01-01T00:00:00Z", root: null, media: [],
      objects: [{ id: "o1", title: "Только монтаж", tabs: [{ id: "e1", type: "edit", name: "Монтаж 1", content: "{}" }] }],
    }, null, 2));
    const tabsBefore = await state(session, "return d.workspaces.docs.tabs.length;");
    await openAction(session);
    const beforeIds = await visibleWindows();
    await click(session, "[data-pk='file']");
    await pickInDialog(beforeIds, file);
    await until(() => state(session, "return d.notes.some((n) => n.title === 'Только монтаж');"), "the file's note was not added");
    const note = await state(session, "return d.notes.find((n) => n.title === 'Только монтаж');");
    assert.equal(note.originalPath, scratch);
    assert.equal(await state(session, "return d.workspaces.docs.tabs.length;"), tabsBefore, "a tab was opened");
    await until(async () => ((await session.executeScript("return document.querySelector('[data-root-note]')?.textContent ?? '';")) || "").includes("страниц этой области в них нет"), "no note said so");
  });
});
