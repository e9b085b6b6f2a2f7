// The editor in the edit area on a temporary storage root: a legacy project
// opened and edited through the test hook, written into its edit page once
// after the change and back on undo; a newer and an unreadable page left
// byte for byte as they were; the precompose dialog; the page switcher
// renaming and deleting.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, painted, readStoredDoc, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";
import { until as poll } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 30000) => poll(check, what, timeoutMs);

const LEGACY = JSON.stringify({ fps: 25, w: 1920, h: 1080, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "c1", trackId: "v1", in: 0, out: 4 }] });
const NEWER = JSON.stringify({ v: 4, timelines: [{ id: "n1", name: "Из будущего", tracks: [{ id: "v1" }], clips: [{ id: "c1", trackId: "v1", out: 2 }] }] });
const BROKEN = "{ это не проект";

const task = (id, title, pages) => ({ id, title, status: "todo", tabs: pages });
const page = (id, name, content) => ({ id, name, type: "edit", content });

const doc = {
  schemaVersion: 19,
  tasks: [
    task("k1", "Легаси", [page("p1", "Монтаж 1", LEGACY)]),
    task("k2", "Новее", [page("p2", "Монтаж 1", NEWER)]),
    task("k3", "Сломано", [page("p3", "Монтаж 1", BROKEN)]),
    task("k4", "Две", [page("p4", "Монтаж 1", ""), page("p5", "Монтаж 2", LEGACY)]),
  ],
  notes: [],
  settings: { wizardDone: true },
  workspaces: {
    active: "edit",
    docs: { tabs: ["k1", "k2", "k3", "k4"].map((id) => ({ id: `t-${id}`, kind: "task", objectId: id, pageTabId: null })), activeTabId: "t-k1", recent: [] },
  },
};

// Tasks also carry their text tab; only the edit pages count here.
const storedPages = (root, id) => readStoredDoc(root).tasks.find((t) => t.id === id).tabs.filter((p) => p.type === "edit");
const shownEditor = (session) => session.executeScript("const e = document.querySelector('[data-editor]'); return e ? e.getAttribute('data-editor') : null;");
const showTab = (session, id) =>
  pageValue(session, `const s = window.__qnTest.store.getState(); const d = s.data;
    s.persist({ ...d, workspaces: { ...d.workspaces, docs: { ...d.workspaces.docs, activeTabId: ${JSON.stringify(id)} } } }); return true;`);
const flush = (session) => pageValue(session, "await window.__qnTest.store.getState().flush(); return true;");

describe("the editor in edit pages", { timeout: 300000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;

  before(async () => {
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return window.__qnTest.store?.getState().data != null;"), "the store did not load");
  });
  after(async () => program?.stop());

  test("a legacy page opens as Композиция 1; an edit is written once, after the delay, and undo writes the old content back", async () => {
    const { session } = program;
    await until(async () => (await shownEditor(session)) === "k1:p1", "the editor did not open the page");
    // The dock draws its panels a moment after the editor opens.
    const name = () => session.executeScript("return document.querySelector('[data-comp-name]')?.textContent ?? null;");
    await until(async () => (await name()) !== null, "the composition's tab did not show");
    assert.equal(await name(), "Композиция 1");
    const ran = await pageValue(session, "return window.__qnTest.editor.run('splitClips', ['c1'], 2);");
    assert.deepEqual(ran, { ok: true, toast: null });
    await until(() => session.executeScript("return document.querySelector('[data-counts]')?.getAttribute('data-counts') === '1,2,0,0';"), "the body did not follow the edit");
    await until(() => { const p = JSON.parse(storedPages(store.root, "k1")[0].content || "{}"); return p.v === 3 && p.timelines?.[0]?.clips?.length === 2; }, "the edit was not stored");
    await pageValue(session, "return window.__qnTest.editor.undo();");
    await until(() => JSON.parse(storedPages(store.root, "k1")[0].content).timelines[0].clips.length === 1, "undo was not stored");
  });

  test("a newer project and an unreadable page stay byte for byte through an attempted edit and a flush", async () => {
    const { session } = program;
    for (const [tab, key, text] of [["t-k2", "k2:p2", NEWER], ["t-k3", "k3:p3", BROKEN]]) {
      await showTab(session, tab);
      await until(async () => (await shownEditor(session)) === key, `the editor did not show ${key}`);
      const flags = await session.executeScript("const e = document.querySelector('[data-editor]'); return [e.hasAttribute('data-readonly'), !!document.querySelector('[data-readonly-warning]')];");
      assert.deepEqual(flags, [true, true]);
      const ran = await pageValue(session, "return window.__qnTest.editor.run('deleteSelection', ['c1']);");
      assert.equal(ran.ok, false);
      await flush(session);
      // What the refused edit could still have set off in the page is drawn and flushed too.
      await painted(session);
      await flush(session);
      assert.equal(storedPages(store.root, tab.slice(2))[0].content, text);
    }
  });

  test("the precompose dialog asks in the window and its answer lands in the stored page", async () => {
    const { session } = program;
    await showTab(session, "t-k1");
    await until(async () => (await shownEditor(session)) === "k1:p1", "the editor did not show k1:p1");
    const asked = await pageValue(session, "window.__qnTest.editor.select(['c1']); return window.__qnTest.editor.askPrecompose();");
    assert.equal(asked, true);
    await until(() => session.executeScript("return !!document.querySelector('[data-precomp-name]');"), "the dialog did not open");
    const shown = await session.executeScript(`const q = (s) => document.querySelector(s);
      return [q('[data-precomp-name]').value, q('[data-precomp-keep]').disabled, q('[data-precomp-trim]').checked, q('[data-precomp-open]').checked];`);
    assert.deepEqual(shown, ["Композиция Comp 1", false, true, false]);
    await session.executeScript("document.querySelector('[data-precomp-ok]').click();");
    await until(() => session.executeScript("return !document.querySelector('[data-precomp-name]');"), "the dialog did not close");
    await until(() => {
      const p = JSON.parse(storedPages(store.root, "k1")[0].content || "{}");
      return p.timelines?.some((c) => c.name === "Композиция Comp 1" && c.precomp === true && c.clips.length === 1);
    }, "the precomposition was not stored");
  });

  test("with two pages the switcher renames and deletes one and shows the other; the last one cannot be deleted", async () => {
    const { session } = program;
    await showTab(session, "t-k4");
    await until(async () => (await shownEditor(session)) === "k4:p4", "the first page was not shown");
    await pageValue(session, `const s = window.__qnTest.store.getState(); const d = s.data; const tab = d.workspaces.docs.tabs.find((x) => x.id === "t-k4");
      window.__qnTest.pageCallbacks(tab).rename("p5", "Финал"); return true;`);
    await until(() => session.executeScript("return document.querySelector('[data-doc-page=\"p5\"] [role=tab]')?.textContent === 'Финал';"), "the switcher did not show the new name");
    await session.executeScript("document.querySelector('[data-doc-page=\"p4\"] [data-doc-page-delete]').click();");
    const ok = ".qn-confirm__buttons button:not(.qn-confirm__cancel)";
    await until(() => session.executeScript(`return !!document.querySelector('${ok}');`), "no confirmation");
    await session.executeScript(`document.querySelector('${ok}').click();`);
    await until(async () => (await shownEditor(session)) === "k4:p5", "the other page was not shown");
    await flush(session);
    assert.deepEqual(storedPages(store.root, "k4").map((p) => [p.id, p.name]), [["p5", "Финал"]]);
    const deleteButtons = await session.executeScript("return document.querySelectorAll('[data-doc-page-delete]').length;");
    assert.equal(deleteButtons, 0);
    await pageValue(session, `const s = window.__qnTest.store.getState(); const d = s.data; const tab = d.workspaces.docs.tabs.find((x) => x.id === "t-k4");
      window.__qnTest.pageCallbacks(tab).deletePage("p5", "edit"); return true;`);
    await flush(session);
    assert.equal(storedPages(store.root, "k4").length, 1);
  });
});
