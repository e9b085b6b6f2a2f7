// Saved versions and the quick save in the real window on real folders: the
// unit menu's quick save (twice within 800 ms makes one version), the dialog
// of a unit without versions, a unit version opened again, the project menu
// of a task with its own folder, a newer project file left alone, and the
// project collect with one used file missing.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { noticesShown, pageValue, recordNotices, suiteProgram, storageWith, waitForBridge } from "../lib/session.js";
import { pickInDialog, until as poll, visibleWindows } from "../lib/x11.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-versions-"));
const work = path.join(scratch, "work");
after(() => rmSync(scratch, { recursive: true, force: true }));

const until = (check, what, timeoutMs = 30000) => poll(check, what, timeoutMs);
const SAVES = "Сохранения";
// The quick save's repeat window: a second press within it joins the run of the first.
const REPEAT_MS = 800;
let lastQuickSave = 0;
// Presses of one chord go in one action list: sent one by one, a loaded
// machine can let the page see them further apart than the window.
const quickSaveKeys = async (session, presses = 1) => {
  await session.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("s".repeat(presses)).keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  lastQuickSave = Date.now();
};
/** Whether the page showed the notice since the recording began. */
const noticeShown = async (session, text) => (await noticesShown(session)).includes(text);
const selectTab = (session, id) =>
  pageValue(session, `const s = window.__qnTest.store.getState();
    s.persist({ ...s.data, workspaces: { ...s.data.workspaces, docs: { ...s.data.workspaces.docs, activeTabId: arguments[0] } } }); return true;`, id);
const clickSel = (session, sel) => session.executeScript(`const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;`, sel);

const projectFile = (name, version, v = 1) =>
  JSON.stringify({ v, kind: "qn-project", name, savedAt: "2026-01-01T00:00:00.000Z", root: null, media: [], objects: [], version }, null, 2);

describe("saved versions and the quick save", { timeout: 300000 }, () => {
  const sketch = unitOnDisk(work, { id: "u1", name: "Эскиз", canvas: [{ id: "c1", name: "Холст 1", type: "canvas", content: "{}" }] });
  mkdirSync(path.join(sketch.root, SAVES));
  for (const n of [1, 2]) copyFileSync(sketch.file, path.join(sketch.root, SAVES, `Эскиз — Версия ${n}.qnd`));
  const draft = unitOnDisk(work, { id: "u2", name: "Набросок", canvas: [{ id: "c2", name: "Холст 1", type: "canvas", content: "{}" }] });
  // A task with a folder of its own; two used files, one of them missing.
  const own = path.join(work, "Проект");
  mkdirSync(path.join(own, SAVES), { recursive: true });
  for (const n of [1, 2]) writeFileSync(path.join(own, SAVES, `Проект — Версия ${n}.qnproj`), projectFile("Проект", `Версия ${n}`));
  writeFileSync(path.join(own, "a.png"), "png");
  const board = JSON.stringify({ v: 2, items: [{ src: "library://m1" }, { src: "library://m2" }] });
  const task = { id: "t1", title: "Проект", originalPath: own, tabs: [{ id: "k1", name: "Холст", type: "canvas", content: board }] };
  const media = [
    { id: "m1", name: "a.png", type: "image", extPath: path.join(own, "a.png") },
    { id: "m2", name: "b.png", type: "image", extPath: path.join(scratch, "gone", "b.png") },
  ];
  const doc = unitsDocument([sketch, draft], { active: "u1", area: "canvas", media });
  doc.tasks = [task];
  doc.workspaces.docs.tabs.push({ id: "t-t1", kind: "task", objectId: "t1", pageTabId: "k1" });
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;

  before(async () => {
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return window.__qnTest.store?.getState().data != null;"), "the store did not load");
  });
  after(async () => program?.stop());

  test("in a unit, two quick saves within 800 ms write exactly one version, the next free number", async () => {
    const { session } = program;
    await until(() => session.executeScript("return !!document.querySelector('[data-unit-save]');"), "no unit menu");
    await recordNotices(session);
    await quickSaveKeys(session, 2);
    const pressed = Date.now();
    const third = path.join(sketch.root, SAVES, "Эскиз — Версия 3.qnd");
    await until(() => existsSync(third), "no third version");
    await until(() => noticeShown(session, "Версия 3 сохранена — Эскиз"), "no notice");
    // The run both presses joined has ended and its unit names the version; a
    // second run would have begun at a press past the repeat window.
    await until(async () => Date.now() > pressed + REPEAT_MS &&
      (await pageValue(session, "return window.__qnTest.store.getState().data.units.find((u) => u.id === 'u1').saveVersion?.name ?? null;")) === "Версия 3",
    "the unit does not name its third version");
    assert.deepEqual(readdirSync(path.join(sketch.root, SAVES)).sort(), ["Эскиз — Версия 1.qnd", "Эскиз — Версия 2.qnd", "Эскиз — Версия 3.qnd"]);
    const unit = await pageValue(session, "return window.__qnTest.store.getState().data.units.find((u) => u.id === 'u1').saveVersion;");
    assert.deepEqual(unit, { name: "Версия 3", path: third });
  });

  test("a unit version opened again replaces the unit's areas after the question", async () => {
    const { session } = program;
    await pageValue(session, `const s = window.__qnTest.store.getState();
      s.persist({ ...s.data, units: s.data.units.map((u) => u.id === "u1" ? { ...u, tabs: u.tabs.map((t) => ({ ...t, name: "Правлено" })) } : u) }); return true;`);
    await until(() => clickSel(session, "[data-unit-save]"), "no menu button");
    await until(() => clickSel(session, '[data-unit-version="Эскиз — Версия 3"]'), "no version entry");
    await until(() => clickSel(session, ".qn-confirm__ok"), "no question");
    await until(
      async () => (await pageValue(session, "return window.__qnTest.store.getState().data.units.find((u) => u.id === 'u1').tabs.map((t) => t.name);"))?.[0] === "Холст 1",
      "the areas were not replaced",
    );
    const unit = await pageValue(session, "return window.__qnTest.store.getState().data.units.find((u) => u.id === 'u1');");
    assert.equal(unit.root, sketch.root);
    assert.equal(unit.file, sketch.file);
  });

  test("a quick save in a unit without versions opens the dialog instead", async () => {
    const { session } = program;
    await selectTab(session, "t-u2");
    await until(async () => (await session.executeScript("return document.querySelector('[data-unit-save]') !== null;")) && (await pageValue(session, "return window.__qnTest.store.getState().data.units.find((u) => u.id === 'u2').asleep !== true;")), "the unit did not wake");
    await quickSaveKeys(session);
    await until(() => session.executeScript("return document.querySelector('[data-save-version-name]')?.value ?? null;"), "no dialog");
    assert.equal(await session.executeScript("return document.querySelector('[data-save-version-name]').value;"), "Версия 1");
    assert.equal(existsSync(path.join(draft.root, SAVES)), false);
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await until(async () => !(await session.executeScript("return !!document.querySelector('[data-save-version]');")), "the dialog stayed");
  });

  test("for a task with its own folder the project menu's quick save writes Версия 3 beside two older versions", async () => {
    const { session } = program;
    await selectTab(session, "t-t1");
    await until(() => session.executeScript("return !!document.querySelector('[data-project-menu-btn]');"), "no project menu");
    // A press within the repeat window of the last quick save would join that run instead of saving.
    await until(() => Date.now() > lastQuickSave + REPEAT_MS + 100, "the repeat window did not pass");
    await recordNotices(session);
    await quickSaveKeys(session);
    const third = path.join(own, SAVES, "Проект — Версия 3.qnproj");
    await until(() => existsSync(third), "no third project version");
    const written = JSON.parse(readFileSync(third, "utf8"));
    assert.deepEqual(Object.keys(written), ["v", "kind", "name", "savedAt", "root", "media", "objects", "version"]);
    assert.equal(written.version, "Версия 3");
    assert.deepEqual(written.media.map((m) => [m.id, m.rel]), [["m1", "a.png"], ["m2", null]]);
    await until(() => noticeShown(session, "Версия 3 сохранена — Проект"), "no notice");
  });

  test("a project file whose v is 2 is neither overwritten nor opened", async () => {
    const { session } = program;
    const third = path.join(own, SAVES, "Проект — Версия 3.qnproj");
    const newer = projectFile("Проект", "Версия 3", 2);
    writeFileSync(third, newer);
    await until(() => clickSel(session, "[data-project-menu-btn]"), "no menu button");
    await until(() => clickSel(session, "[data-project-save]"), "no save entry");
    await until(async () => String(await session.executeScript("return document.querySelector('[data-project-status]')?.textContent ?? '';")).startsWith("файл проекта сохранён более новой"), "no refusal");
    assert.equal(readFileSync(third, "utf8"), newer);
    await until(async () => !(await session.executeScript("return !!document.querySelector('[data-project-status]');")), "the refusal did not go", 15000);
    const tabs = await pageValue(session, "return window.__qnTest.store.getState().data.tasks[0].tabs;");
    await until(() => clickSel(session, "[data-project-menu-btn]"), "no menu button");
    await until(() => clickSel(session, "[data-project-open]"), "no open entry");
    await until(() => clickSel(session, '[data-project-version="Проект — Версия 3"]'), "no version in the list");
    await until(async () => String(await session.executeScript("return document.querySelector('[data-project-status]')?.textContent ?? '';")).startsWith("файл проекта сохранён более новой"), "the newer file was opened");
    assert.deepEqual(await pageValue(session, "return window.__qnTest.store.getState().data.tasks[0].tabs;"), tabs);
  });

  test("collecting a project with one of two used files missing writes collected and says so", async () => {
    const { session } = program;
    const target = path.join(scratch, "out", "Collected.qnproj");
    mkdirSync(path.dirname(target), { recursive: true });
    await until(async () => !(await session.executeScript("return !!document.querySelector('[data-project-status]');")), "the earlier status did not go", 15000);
    await selectTab(session, "t-t1");
    const beforeIds = await visibleWindows();
    await until(() => clickSel(session, "[data-project-menu-btn]"), "no menu button");
    await until(() => clickSel(session, "[data-project-collect]"), "no collect entry");
    // The save dialog keeps the extension of its offered name selected apart: the stem is typed.
    await pickInDialog(beforeIds, target.replace(/\.qnproj$/, ""));
    await until(async () => (await session.executeScript("return document.querySelector('[data-project-status]')?.textContent ?? '';")) === "собрано: 1, нет: 1", "no collect status");
    const file = JSON.parse(readFileSync(target, "utf8"));
    assert.equal(file.collected.dir, "Collected — материалы");
    assert.equal(file.collected.files.length, 1);
    assert.deepEqual(file.collected.missing, [path.join(scratch, "gone", "b.png")]);
    assert.ok(existsSync(path.join(scratch, "out", "Collected — материалы", "a.png")));
  });
});
