// Task work units through the area content and the gates: the card of an
// area the unit lacks and adding that area, and work files opened from the
// file picker and from a second start, an awake unit's edit kept when its
// file is opened again.
import assert from "node:assert/strict";
import { execFile, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { pageValue, programPath, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const run = promisify(execFile);
const display = { ...process.env, DISPLAY: process.env.DISPLAY ?? ":99" };
const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-unit-gates-"));
const work = path.join(scratch, "work");
const runtime = path.join(scratch, "run");
after(() => rmSync(scratch, { recursive: true, force: true }));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} within ${timeoutMs} ms`);
    await sleep(100);
  }
}

const unitOf = (session, id) => pageValue(session, `return window.__qnTest.store.getState().data.units.find((u) => u.id === ${JSON.stringify(id)}) ?? null;`);
const activeUnit = (session) =>
  pageValue(session, `const d = window.__qnTest.store.getState().data.workspaces.docs;
    const tab = d.tabs.find((x) => x.id === d.activeTabId); return tab && tab.kind === "unit" ? tab.objectId : null;`);

async function visibleWindows() {
  try {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "."], { env: display });
    return new Set(stdout.split("\n").filter(Boolean));
  } catch {
    return new Set();
  }
}

// Picks a file in the native dialog by typing its path into the location field.
async function pickInDialog(beforeIds, file) {
  const id = await until(async () => [...(await visibleWindows())].find((w) => !beforeIds.has(w)), "no file dialog appeared", 20000);
  await run("xdotool", ["windowfocus", "--sync", id], { env: display });
  await run("xdotool", ["key", "--clearmodifiers", "ctrl+l"], { env: display });
  await sleep(300);
  await run("xdotool", ["type", "--delay", "5", file], { env: display });
  await sleep(300);
  await run("xdotool", ["key", "--clearmodifiers", "Return"], { env: display });
}

describe("task work units in the area content and the gates", { timeout: 300000 }, () => {
  const older = unitOnDisk(work, { id: "u5", name: "Эпсилон", layout: "areas", areas: { notes: true } });
  // Typed into the dialog key by key: a Latin path, which any keyboard map can type.
  const picked = unitOnDisk(work, { id: "u6", name: "Zeta", canvas: [{ id: "c6", name: "Холст 1", type: "canvas", content: "{}" }] });
  const handed = unitOnDisk(work, { id: "u7", name: "Эта", canvas: [{ id: "c7", name: "Холст 1", type: "canvas", content: "{}" }] });
  const store = storageWith(path.join(scratch, "store"), unitsDocument([older], { active: "u5", area: "canvas" }));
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

  test("a .qnd picked through the project door opens as a unit", async () => {
    const { session } = program;
    const beforeIds = await visibleWindows();
    await session.executeScript("window.dispatchEvent(new CustomEvent('qn:project-door', { detail: { kind: 'open', bindTo: null } }));");
    await pickInDialog(beforeIds, picked.file);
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
});
