// A task's notes pages in the real window: a page opened through
// "qn-open-page" shows in the task's tab beside the task's page tree, with
// its trail, title and editor; the tree switches pages and a new top-level
// page stays in the task's tab.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until as poll } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-notes-pages-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 30000) => poll(async () => { try { return await check(); } catch { return false; } }, what, timeoutMs);
const js = (session, body, ...args) => session.executeScript(body, ...args);
const state = (session, body) => pageValue(session, `const d = window.__qnTest.store.getState().data; ${body}`);
const shownPage = (session) => js(session, "return document.querySelector('[data-object-pages=\"T\"] [data-page-view]')?.dataset.pageView ?? null;");

// Screenshots for a look by eye, only when asked for.
const shot = async (session, name) => {
  if (!process.env.QN_E2E_SHOTS) return;
  await pageValue(session, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  const { writeFileSync } = await import("node:fs");
  writeFileSync(path.join(process.env.QN_E2E_SHOTS, name), await session.takeScreenshot(), "base64");
};

const page = (id, title, fields = {}) => ({ id, title, content: "", parentId: null, ownerKind: "task", ownerId: "T", createdAt: null, updatedAt: null, ...fields });

describe("an object's notes pages", { timeout: 300000 }, () => {
  const store = storageWith(path.join(scratch, "store"), {
    schemaVersion: 19,
    tasks: [{ id: "T", title: "Ролик", tabs: [] }],
    notes: [],
    pages: [
      page("Main", "План"),
      page("Child", "Сцены", { parentId: "Main", content: JSON.stringify([{ id: "b1", type: "paragraph", content: "текст сцены" }]) }),
    ],
    settings: { wizardDone: true, appMode: "manage", workspacesEnabled: { notes: true } },
  });
  let program;

  before(async () => {
    program = await startProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => js(program.session, "return window.__qnTest.store?.getState().data != null && !!document.querySelector('[data-root-area]');"), "the window did not show");
  });
  after(async () => program?.stop());

  test("a task's page opened by its id shows in the task's tab beside its tree", async () => {
    const { session } = program;
    await js(session, "window.dispatchEvent(new CustomEvent('qn-open-page', { detail: { pageId: 'Child' } }));");
    await until(async () => (await shownPage(session)) === "Child", "the task's page did not show in the notes area");
    const rows = await js(session, "return [...document.querySelectorAll('[data-object-pages] [data-page-tree] [data-page-id]')].map((r) => r.dataset.pageId);");
    assert.deepEqual(rows, ["Main", "Child"]);
    assert.equal(await js(session, "return document.querySelector('[data-page-trail]').textContent;"), "План›Сцены");
    assert.equal(await js(session, "return document.querySelector('[data-page-title]').value;"), "Сцены");
    await until(() => js(session, "return document.querySelector('[data-page-view] [data-content-type]')?.textContent.includes('текст сцены') === true;"), "the editor did not show the page's text");
    const tab = await state(session, "const ws = d.workspaces.docs; const t = ws.tabs.find((x) => x.id === ws.activeTabId); return [d.workspaces.active, t.kind, t.objectId, t.pageTabId];");
    assert.deepEqual(tab, ["notes", "task", "T", "Child"]);
    await shot(session, "notes-object-pages.png");
  });

  test("the tree switches pages, and a new top-level page stays in the task's tab", async () => {
    const { session } = program;
    await js(session, "document.querySelector('[data-page-tree] [data-page-id=\"Main\"]').click();");
    await until(async () => (await shownPage(session)) === "Main", "a click in the tree did not switch the page");
    const before = await state(session, "return d.pages.length;");
    await js(session, "document.querySelector('[data-new-root-page]').click();");
    await until(async () => (await state(session, "return d.pages.length;")) === before + 1, "no page was made");
    const made = await state(session, "return d.pages[d.pages.length - 1].id;");
    await until(async () => (await shownPage(session)) === made, "the new page is not shown in the task's tab");
    const kinds = await state(session, "const ws = d.workspaces.docs; return ws.tabs.find((x) => x.id === ws.activeTabId).kind;");
    assert.equal(kinds, "task");
  });
});
