// Task work units through the area content and the gates: the card of an
// area the unit lacks and adding that area, the only canvas page kept, and
// work files opened from the file picker and from a second start, an awake
// unit's edit kept when its file is opened again, and a sleeping unit whose
// folder was moved by hand following its file with its media paths repaired.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, programPath, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { pickInDialog, UNTITLED_DIALOG, until as poll } from "../lib/x11.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-unit-gates-"));
const work = path.join(scratch, "work");
const runtime = path.join(scratch, "run");
after(() => rmSync(scratch, { recursive: true, force: true }));

const until = (check, what, timeoutMs = 30000) => poll(check, what, timeoutMs);

const unitOf = (session, id) => pageValue(session, `return window.__qnTest.store.getState().data.units.find((u) => u.id === ${JSON.stringify(id)}) ?? null;`);
const activeUnit = (session) =>
  pageValue(session, `const d = window.__qnTest.store.getState().data.workspaces.docs;
    const tab = d.tabs.find((x) => x.id === d.activeTabId); return tab && tab.kind === "unit" ? tab.objectId : null;`);

describe("task work units in the area content and the gates", { timeout: 300000 }, () => {
  const older = unitOnDisk(work, { id: "u5", name: "Эпсилон", layout: "areas", areas: { notes: true } });
  // Typed into the dialog key by key: a Latin path, which any keyboard map can type.
  const picked = unitOnDisk(work, { id: "u6", name: "Zeta", canvas: [{ id: "c6", name: "Холст 1", type: "canvas", content: "{}" }] });
  const handed = unitOnDisk(work, { id: "u7", name: "Эта", canvas: [{ id: "c7", name: "Холст 1", type: "canvas", content: "{}" }] });
  // Asleep, its pictures in its folder: one recorded below the folder, one by the absolute path it had.
  const thetaRoot = path.join(work, "Тета");
  const thetaOld = (name) => path.join(thetaRoot, "media", name);
  const theta = unitOnDisk(work, {
    id: "u8", name: "Тета", canvas: [{ id: "c8", name: "Холст 1", type: "canvas", content: "{}" }],
    media: [
      { id: "m8", name: "b.png", type: "image", folderId: null, path: null, rel: "media\\b.png" },
      { id: "m9", name: "c.png", type: "image", folderId: null, path: thetaOld("c.png"), rel: null },
    ],
  });
  mkdirSync(path.join(thetaRoot, "media"), { recursive: true });
  for (const name of ["b.png", "c.png"]) writeFileSync(thetaOld(name), "png");
  const thetaRows = ["m8", "m9"].map((id, i) => ({ id, name: ["b.png", "c.png"][i], type: "image", extPath: thetaOld(["b.png", "c.png"][i]), homeId: "u8", projectId: "u8" }));
  const store = storageWith(path.join(scratch, "store"), unitsDocument([older, theta], { active: "u5", area: "canvas", media: thetaRows }));
  const env = { ...store.env, XDG_RUNTIME_DIR: runtime };
  let program;

  before(async () => {
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    program = await startProgram({ env });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return window.__qnTest.store?.getState().data != null;"), "the store did not load");
  });
  after(async () => program?.stop());

  test("a unit without the canvas shows the area-off card; adding the area makes its folder and Холст 1", async () => {
    const { session } = program;
    await until(() => session.executeScript("return !!document.querySelector('[data-area-card=\"area-off\"] [data-add-area=\"canvas\"]');"), "no area-off card");
    await session.executeScript("document.querySelector('[data-add-area=\"canvas\"]').click();");
    await until(async () => (await unitOf(session, "u5"))?.areas?.canvas === true, "the canvas area was not added");
    const unit = await unitOf(session, "u5");
    assert.deepEqual(unit.tabs.map((x) => [x.name, x.type, x.content]), [["Холст 1", "canvas", '{"v":2,"items":[]}']]);
    assert.ok(existsSync(path.join(older.root, "Холст")), "no Холст folder");
    await until(() => session.executeScript("return !document.querySelector('[data-area-card=\"area-off\"]');"), "the card stayed");
  });

  test("deleting the only canvas page changes nothing", async () => {
    const { session } = program;
    const outcome = await pageValue(session, `
      const store = window.__qnTest.store;
      const before = store.getState().data;
      const tab = before.workspaces.docs.tabs.find((x) => x.id === before.workspaces.docs.activeTabId);
      const unit = before.units.find((u) => u.id === tab.objectId);
      window.__qnTest.pageCallbacks(tab).deletePage(unit.tabs[0].id, "canvas");
      await store.getState().flush();
      const after = store.getState().data;
      return { unit: unit.id, pages: unit.tabs.length, same: after === before, tabs: after.units.find((u) => u.id === unit.id).tabs.map((x) => x.name), trash: after.trash, trashBefore: before.trash };`);
    assert.equal(outcome.unit, "u5");
    assert.equal(outcome.pages, 1);
    assert.equal(outcome.same, true, "the document changed");
    assert.deepEqual(outcome.tabs, ["Холст 1"]);
    assert.deepEqual(outcome.trash, outcome.trashBefore);
  });

  test("a .qnd picked through the project door opens as a unit", async () => {
    const { session } = program;
    await session.executeScript("window.dispatchEvent(new CustomEvent('qn:project-door', { detail: { kind: 'open', bindTo: null } }));");
    await pickInDialog(UNTITLED_DIALOG, picked.file);
    await until(async () => (await activeUnit(session)) === "u6", "Zeta did not open");
    const unit = await unitOf(session, "u6");
    assert.equal(unit.asleep, false);
    assert.equal(unit.root, picked.root);
    assert.deepEqual(unit.tabs.map((x) => x.id), ["c6"]);
  });

  test("a .qnd handed over by a second start opens as a unit; opening it again keeps an unsaved edit", async () => {
    const { session } = program;
    const second = () => spawnSync(programPath(), [handed.file], { env: { ...process.env, ...env }, timeout: 20000 });
    assert.equal(second().status, 0);
    await until(async () => (await activeUnit(session)) === "u7", "Эта did not open");

    await pageValue(session, `
      const store = window.__qnTest.store;
      const doc = store.getState().data;
      const units = doc.units.map((u) => u.id !== "u7" ? u : { ...u, tabs: u.tabs.map((x) => ({ ...x, content: '{"edited":true}' })) });
      store.getState().persist({ ...doc, units });
      window.__editedTabs = units.find((u) => u.id === "u7").tabs;
      return true;`);
    assert.equal(second().status, 0);
    // Opening again puts the file's content in place of the unit: a new tab list.
    await until(() => pageValue(session, `const u = window.__qnTest.store.getState().data.units.find((x) => x.id === "u7");
      return !!u && u.tabs !== window.__editedTabs;`), "the file was not opened again");
    const unit = await unitOf(session, "u7");
    assert.equal(unit.tabs[0].content, '{"edited":true}');
    const onDisk = await pageValue(session, `return await window.__qnTest.invoke("unit_home_read", ${JSON.stringify({ root: handed.root, file: handed.file })});`);
    assert.match(onDisk["areas/canvas.json"], /edited/);
  });

  test("a sleeping unit whose folder was moved by hand follows its opened file there, its media paths repaired", async () => {
    const { session } = program;
    assert.equal((await unitOf(session, "u8")).asleep, true);
    const movedRoot = path.join(scratch, "moved", "Тета");
    mkdirSync(path.dirname(movedRoot), { recursive: true });
    renameSync(thetaRoot, movedRoot);
    const movedFile = path.join(movedRoot, "Тета.qnd");
    const second = spawnSync(programPath(), [movedFile], { env: { ...process.env, ...env }, timeout: 20000 });
    assert.equal(second.status, 0);
    await until(async () => (await activeUnit(session)) === "u8" && (await unitOf(session, "u8"))?.asleep === false, "Тета did not open");

    const doc = await pageValue(session, "return window.__qnTest.store.getState().data;");
    assert.deepEqual(doc.units.filter((u) => u.name === "Тета").map((u) => [u.id, u.root, u.file]), [["u8", movedRoot, movedFile]], "not the same unit in its new place");
    const rows = doc.media.filter((m) => m.homeId === "u8").map((m) => [m.id, m.extPath, m.gone ?? null]);
    assert.deepEqual(rows.sort(), [["m8", path.join(movedRoot, "media", "b.png"), null], ["m9", path.join(movedRoot, "media", "c.png"), null]]);
    const shown = await pageValue(session, "return { note: document.querySelector('[data-root-note]')?.textContent ?? '', keep: !!document.querySelector('[data-root-keep=\"u8\"]') };");
    assert.doesNotMatch(shown.note, /копией/);
    assert.equal(shown.keep, false, "asked about keeping a unit it already had");
  });
});
