// The manage area's data actions on real folders, from the settings window:
// a page restored from the trash page; a daily snapshot restored and taken back by Mod+Z; a wipe that names the
// outside copy written just before it and is taken back by Mod+Z; a backup
// folder that cannot be written stopping the wipe at its question; and the
// storage folder changed (through the real folder dialog) to an empty
// folder, to one whose document is replaced after a copy is kept, and to one
// holding a newer document, which is opened read-only.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { invokeValue, pageValue, storageWith, stretched, suiteProgram, waitFor, waitForBridge } from "../lib/session.js";
import { pickInDialog, visibleWindows } from "../lib/x11.js";

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-manage-storage-"));
after(() => {
  chmodSync(scratch, 0o755);
  rmSync(scratch, { recursive: true, force: true });
});

const BACKUP_DIR = "QNZoverira-backups";
const readDoc = (root) => JSON.parse(readFileSync(path.join(root, "kestrix.json"), "utf8"));
const taskIds = (session) => pageValue(session, "return window.__qnTest.store.getState().data.tasks.map((x) => x.id);");

const has = async (session, css) => (await session.findElements(By.css(css))).length > 0;
const toasts = (session) => pageValue(session, "return [...document.querySelectorAll('.qn-toast__msg')].map((e) => e.textContent);");

describe("manage data actions on real folders", { timeout: 400000 }, () => {
  let program;
  let made;
  const outside = path.join(scratch, "outside");
  const tasks = [{ id: "t1", title: "Смонтировать ролик" }, { id: "t2", title: "Сдать звук" }];

  before(async () => {
    mkdirSync(outside, { recursive: true });
    made = storageWith(path.join(scratch, "store"), {
      schemaVersion: 19,
      tasks,
      projects: [],
      notes: [],
      people: [],
      // Asked already, with the outside copy done today: the clock writes none on its own.
      settings: { wizardDone: true, extBackupPath: outside, extBackupAsked: true, extBackupAt: new Date().toISOString() },
      workspaces: { active: "manage" },
      pages: [],
      trash: [{ id: "tr1", kind: "notePage", name: "Черновик", ownerKind: "task", ownerId: "t1", ownerTitle: "Смонтировать ролик", deletedAt: new Date().toISOString(),
        pages: [{ id: "pg1", title: "Черновик", content: "", parentId: null, ownerKind: "task", ownerId: "t1", createdAt: null, updatedAt: null }] }],
    });
    writeFileSync(path.join(made.root, "backups", "2026-01-02.json"), JSON.stringify({ schemaVersion: 19, tasks: [{ id: "s1", title: "Из снимка" }], notes: [] }));
    program = await suiteProgram({ env: made.env });
    await waitForBridge(program.session);
    await waitFor(program.session, () => has(program.session, "[data-manage-area]"), "no manage area", BOUND);
  });
  after(async () => program?.stop());

  const openData = async () => {
    const s = program.session;
    // The window keeps the item it opened on; a window left open by an earlier case goes first.
    await closeSettings();
    await s.executeScript("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'data' } }));");
    await waitFor(s, () => has(s, "[data-upkeep-wipe]"), "the data page did not open");
  };
  const undo = async () => {
    const s = program.session;
    await s.executeScript("document.activeElement?.blur?.();");
    await s.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
  };
  const closeSettings = async () => {
    const s = program.session;
    const open = ".qs-overlay";
    if (!(await has(s, open))) return;
    await s.findElement(By.css(".qs-close")).click();
    await waitFor(s, async () => !(await has(s, open)), "the settings stayed open");
  };

  test("a page restored from the trash page of the settings is back among the pages", async () => {
    const s = program.session;
    await s.executeScript("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'trash' } }));");
    await waitFor(s, () => has(s, '[data-trash-restore="tr1"]'), "the trash entry is not listed");
    await s.executeScript(`document.querySelector('[data-trash-restore="tr1"]').click();`);
    const back = () => pageValue(s, "const d = window.__qnTest.store.getState().data; return d.trash.length === 0 && d.pages.some((p) => p.id === 'pg1' && p.ownerId === 't1');");
    await waitFor(s, async () => (await back()) === true, "the page did not come back").catch(async (e) => {
      const why = await s.executeScript("return document.querySelector('[data-set-trash-why]')?.textContent ?? null;");
      throw new Error(`${e.message}; the page says: ${why}`);
    });
    await waitFor(s, async () => !(await has(s, "[data-trash-entry]")), "the entry stayed listed");
    await closeSettings();
  });

  test("a restored snapshot replaces the tasks and Mod+Z brings them back", async () => {
    const s = program.session;
    // A window an earlier case left open keeps its page: it goes first.
    await closeSettings();
    // The store lists the snapshots once the document is loaded.
    await waitFor(s, async () => (await pageValue(s, "return window.__qnTest.store.getState().backups.length;")) > 0, "the store listed no snapshot");
    await s.executeScript("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'storage/backups' } }));");
    await waitFor(s, () => has(s, '[data-snapshot="2026-01-02"] [data-snapshot-restore]'), "no snapshot listed");
    await s.executeScript(`document.querySelector('[data-snapshot="2026-01-02"] [data-snapshot-restore]').click();`);
    await waitFor(s, () => has(s, '[data-snapshot-restore-yes]'), "no restore question");
    await s.executeScript(`document.querySelector('[data-snapshot="2026-01-02"] [data-snapshot-restore-yes]').click();`);
    await waitFor(s, async () => JSON.stringify(await taskIds(s)) === '["s1"]', "the snapshot was not restored");
    await closeSettings();
    await undo();
    await waitFor(s, async () => JSON.stringify(await taskIds(s)) === '["t1","t2"]', "Mod+Z did not bring the tasks back");
  });

  test("a wipe names the outside copy written just before it, and Mod+Z brings the document back", async () => {
    const s = program.session;
    await openData();
    await s.executeScript(`document.querySelector("[data-upkeep-wipe]").click();`);
    await waitFor(s, () => has(s, "[data-upkeep-wipe-yes]"), "no wipe question");
    await s.executeScript(`document.querySelector("[data-upkeep-wipe-yes]").click();`);
    await waitFor(s, async () => (await taskIds(s)).length === 0, "the wipe left tasks");
    const copies = readdirSync(path.join(outside, BACKUP_DIR));
    assert.equal(copies.length, 1, copies.join(","));
    assert.deepEqual(JSON.parse(readFileSync(path.join(outside, BACKUP_DIR, copies[0]), "utf8")).tasks.map((x) => x.id), ["t1", "t2"]);
    await waitFor(s, async () => (await toasts(s)).some((m) => m.startsWith("Приложение очищено · внешняя копия") && m.includes(copies[0])), "the toast did not name the copy");
    await closeSettings();
    await undo();
    await waitFor(s, async () => JSON.stringify(await taskIds(s)) === '["t1","t2"]', "Mod+Z did not bring the document back");
  });

  test("a backup folder that cannot be written stops the wipe at its question", async () => {
    const s = program.session;
    const folder = path.join(outside, BACKUP_DIR);
    // Root writes into a read-only folder: there a file stands where the copy's folder must be made.
    const blocked = process.getuid?.() === 0 ? path.join(scratch, "blocked") : folder;
    if (blocked === folder) chmodSync(folder, 0o555);
    else {
      mkdirSync(blocked, { recursive: true });
      writeFileSync(path.join(blocked, BACKUP_DIR), "not a folder");
    }
    await pageValue(s, `const st = window.__qnTest.store.getState(); st.persist({ ...st.data, settings: { ...st.data.settings, extBackupPath: arguments[0] } }); return true;`, blocked === folder ? outside : blocked);
    try {
      await openData();
      await s.executeScript(`document.querySelector("[data-upkeep-wipe]").click();`);
      await waitFor(s, () => has(s, "[data-upkeep-wipe-yes]"), "no wipe question");
      await s.executeScript(`document.querySelector("[data-upkeep-wipe-yes]").click();`);
      await waitFor(s, async () => (await pageValue(s, "return document.querySelector('.qn-confirm__title')?.textContent ?? null;")) === "Внешняя копия не записалась — очистить всё равно?", "the wipe did not stop at the question");
      await s.findElement(By.css(".qn-confirm__cancel")).click();
      await waitFor(s, async () => !(await has(s, ".qn-confirm")), "the question stayed");
      assert.deepEqual(await taskIds(s), ["t1", "t2"]);
    } finally {
      if (blocked === folder) chmodSync(folder, 0o755);
      await pageValue(s, `const st = window.__qnTest.store.getState(); st.persist({ ...st.data, settings: { ...st.data.settings, extBackupPath: arguments[0] } }); return true;`, outside);
    }
  });

  const changeRoot = async (folder) => {
    const s = program.session;
    await closeSettings();
    await s.executeScript("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'storage' } }));");
    await waitFor(s, () => has(s, "[data-set-root-change]"), "the storage page did not open");
    const beforeIds = await visibleWindows();
    await s.executeScript(`document.querySelector("[data-set-root-change]").click();`);
    await pickInDialog(beforeIds, `${folder}/`);
  };
  const rootNow = (s) => invokeValue(s, "get_storage_root");

  test("the storage folder changed to an empty folder keeps the tasks and writes them there", async () => {
    const s = program.session;
    const empty = path.join(scratch, "empty");
    mkdirSync(empty, { recursive: true });
    await changeRoot(empty);
    await waitFor(s, async () => existsSync(path.join(empty, "kestrix.json")) && readDoc(empty).tasks.length === 2, "the tasks were not written to the new folder", BOUND);
    assert.equal(await rootNow(s), empty);
    assert.deepEqual(await taskIds(s), ["t1", "t2"]);
  });

  test("a folder with a document of the same schema asks, and «Заменить» keeps its copy under .qn/backup first", async () => {
    const s = program.session;
    const other = path.join(scratch, "other");
    mkdirSync(other, { recursive: true });
    const theirs = JSON.stringify({ schemaVersion: 19, tasks: [{ id: "x1", title: "Чужая копия" }], notes: [] });
    writeFileSync(path.join(other, "kestrix.json"), theirs);
    await changeRoot(other);
    await waitFor(s, () => has(s, "[data-confirm-other]"), "no open-or-replace question", BOUND);
    assert.equal(await pageValue(s, "return document.querySelector('.qn-confirm__title').textContent;"), "В этой папке уже есть данные трекера");
    await s.findElement(By.css("[data-confirm-other]")).click();
    await waitFor(s, async () => readDoc(other).tasks.some((x) => x.id === "t1"), "the current document was not written", BOUND);
    const kept = readdirSync(path.join(other, ".qn", "backup")).filter((n) => n.startsWith("kestrix-replaced-"));
    assert.equal(kept.length, 1, kept.join(","));
    assert.equal(readFileSync(path.join(other, ".qn", "backup", kept[0]), "utf8"), theirs);
  });

  test("a folder with a newer document reloads it read-only", async () => {
    const s = program.session;
    const newer = path.join(scratch, "newer");
    mkdirSync(newer, { recursive: true });
    const text = JSON.stringify({ schemaVersion: 99, tasks: [{ id: "n1", title: "Из новой версии" }], notes: [] });
    writeFileSync(path.join(newer, "kestrix.json"), text);
    await changeRoot(newer);
    await waitFor(s, async () => JSON.stringify(await taskIds(s)) === '["n1"]', "the newer document was not opened", BOUND);
    assert.equal(await pageValue(s, "return window.__qnTest.store.getState().readOnly;"), true);
    // Nothing is written over it.
    await pageValue(s, "await window.__qnTest.store.getState().flush(); return true;");
    assert.equal(readFileSync(path.join(newer, "kestrix.json"), "utf8"), text);
  });
});
