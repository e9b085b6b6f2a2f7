// The editor's dock in the real window: the timeline mode's default layout,
// closing every panel and bringing them back through "Панели", a panel
// dragged onto another's tabs joining them, the composition mode's seven
// workspaces with a rearranged one remembered until reset, Backquote
// maximising the group under the pointer, the large viewer maximising the
// composition panel's group, and the arrangement kept across
// a restart of the program.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { Origin } from "selenium-webdriver/lib/input.js";
import { pageValue, screenshot, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";
import { until as poll } from "../lib/x11.js";
import { editorDoc, startWithComposition, run, has, click } from "../lib/editor.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-dock-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const shots = process.env.QN_SHOTS ?? "";

const doc = editorDoc(work);

const shot = (name) => screenshot(shots, name);
const setMode = (s, mode) => click(s, `[data-tl-mode="${mode}"]`);
/** The dock's groups, each as the ids of its panels. */
const groups = (s) =>
  s.executeScript("return [...document.querySelectorAll('[data-dock] .dv-groupview')].map((g) => [...g.querySelectorAll('[data-dock-tab]')].map((t) => t.dataset.dockTab));");
const sorted = (gs) => gs.map((g) => [...g].sort().join("+")).sort();
const sizes = (s) => s.executeScript("return [...document.querySelectorAll('[data-dock] .dv-groupview')].map((g) => { const r = g.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; });");
const dockPrefs = (s) => pageValue(s, "return window.__qnTest.editor.dockPrefs();");
const closeTab = async (s, id) => {
  await s.executeScript(`const t = document.querySelector('[data-dock-tab="${id}"]'); const r = t.getBoundingClientRect(); t.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.left + 4, clientY: r.top + 4 })); return true;`);
  await until(() => has(s, "[data-context-menu] [data-menu-item='dock-close']"), `the tab menu of ${id} did not open`);
  await click(s, "[data-context-menu] [data-menu-item='dock-close']");
  await until(async () => !(await has(s, `[data-dock-tab="${id}"]`)), `${id} did not close`);
};

describe("editor dock", { timeout: 600000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;

  before(async () => {
    program = await startWithComposition(store, work, "[data-timeline]", until);
  });

  after(async () => program?.stop());

  test("the timeline mode opens with project, viewer and inspector above the timeline", async () => {
    const s = program.session;
    await until(() => has(s, '[data-dock][data-dock-mode="cut"]'), "the cut-mode dock did not show");
    assert.deepEqual(await groups(s), [["media"], ["player"], ["inspector"], ["timeline"]]);
    await shot("dock-cut-default");
    // "[" and "]" hide and show the project panel and the inspector.
    const key = async (k) => {
      await s.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
      await s.actions().sendKeys(k).perform();
    };
    await key("[");
    await until(async () => !(await groups(s)).flat().includes("media"), "[ did not hide the project panel");
    await key("]");
    await until(async () => !(await groups(s)).flat().includes("inspector"), "] did not hide the inspector");
    await key("[");
    await key("]");
    await until(async () => (await groups(s)).flat().length === 4, "the panels did not come back");
    assert.deepEqual((await groups(s)).flat().sort(), ["inspector", "media", "player", "timeline"]);
  });

  test("closing every panel shows the empty area; Панели brings them back", async () => {
    const s = program.session;
    for (const id of ["media", "player", "inspector", "timeline"]) await closeTab(s, id);
    await until(() => has(s, "[data-dock-empty]"), "the empty area did not show");
    const text = await s.executeScript("return document.querySelector('[data-dock-empty]').textContent;");
    assert.match(text, /Все панели закрыты\./);
    await shot("dock-empty");
    await click(s, '[data-dock-menu-button="panels"]');
    for (const id of ["media", "player", "inspector", "timeline"]) await click(s, `[data-dock-menu="panels"] [data-dock-item="${id}"]`);
    await until(async () => (await groups(s)).flat().length === 4, "the panels did not come back");
    await shot("dock-panels-menu");
    await click(s, '[data-dock-menu-button="panels"]');
    assert.equal(await has(s, "[data-dock-empty]"), false);
    // Stored 400 ms after the change, as version 2.
    await until(async () => (await dockPrefs(s)).cut?.ver === 2 && JSON.stringify((await dockPrefs(s)).cut.layout).includes('"timeline"'), "the layout was not stored");
  });

  test("the composition mode's seven workspaces", async () => {
    const s = program.session;
    await setMode(s, "fx");
    await until(() => has(s, '[data-dock][data-dock-mode="fx"]'), "the composition-mode dock did not show");
    const first = JSON.stringify(sorted([["project", "effectControls"], ["composition"], ["info", "audio"], ["preview"], ["effects"], ["properties", "character", "paragraph", "align"], ["timeline"]]));
    await until(async () => JSON.stringify(sorted(await groups(s))) === first, "the default workspace did not show");
    const expected = {
      standard: [["project", "effectControls"], ["composition"], ["info", "audio"], ["preview"], ["effects"], ["timeline"]],
      animation: [["project", "effectControls"], ["composition"], ["info"], ["preview"], ["effects"], ["timeline"]],
      effects: [["effectControls", "project"], ["composition"], ["info"], ["preview"], ["effects"], ["timeline"]],
      minimal: [["composition"], ["timeline"]],
      text: [["project", "effectControls"], ["composition"], ["character", "paragraph"], ["properties", "align"], ["timeline"]],
      smallScreen: [["project", "effectControls"], ["composition"], ["preview", "info"], ["effects", "audio"], ["timeline"]],
      default: [["project", "effectControls"], ["composition"], ["info", "audio"], ["preview"], ["effects"], ["properties", "character", "paragraph", "align"], ["timeline"]],
    };
    for (const [ws, want] of Object.entries(expected)) {
      await click(s, '[data-dock-menu-button="ws"]');
      await click(s, `[data-dock-ws="${ws}"]`);
      await until(async () => JSON.stringify(sorted(await groups(s))) === JSON.stringify(sorted(want)), `the workspace ${ws} did not show`);
      await shot(`dock-ws-${ws}`);
    }
  });

  test("a panel dragged onto another panel's tabs joins them", async () => {
    const s = program.session;
    const from = await s.executeScript("const r = document.querySelector('[data-dock-tab=\"preview\"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };");
    const to = await s.executeScript("const r = document.querySelector('[data-dock-tab=\"audio\"]').getBoundingClientRect(); return { x: r.right + 12, y: r.top + r.height / 2 };");
    const at = (p) => ({ origin: Origin.VIEWPORT, x: Math.round(p.x), y: Math.round(p.y) });
    let a = s.actions().move(at(from)).press();
    for (let i = 1; i <= 8; i++) a = a.move(at({ x: from.x + ((to.x - from.x) * i) / 8, y: from.y + ((to.y - from.y) * i) / 8 }));
    await a.release().perform();
    await until(async () => (await groups(s)).some((g) => g.includes("preview") && g.includes("info")), "the dragged panel did not join the tabs");
    await shot("dock-joined");
  });

  test("a rearranged workspace is remembered until it is reset", async () => {
    const s = program.session;
    const joined = (gs) => gs.some((g) => g.includes("preview") && g.includes("info"));
    await click(s, '[data-dock-menu-button="ws"]');
    await click(s, '[data-dock-ws="minimal"]');
    await until(async () => !joined(await groups(s)), "minimal did not show");
    await click(s, '[data-dock-menu-button="ws"]');
    await click(s, '[data-dock-ws="default"]');
    await until(async () => joined(await groups(s)), "default came back without its rearrangement");
    await click(s, '[data-dock-menu-button="ws"]');
    await click(s, "[data-dock-ws-reset]");
    await until(() => has(s, ".qn-confirm__ok"), "the reset did not ask");
    await click(s, ".qn-confirm__ok");
    await until(async () => !joined(await groups(s)) && (await groups(s)).some((g) => g.length === 1 && g[0] === "preview"), "the reset did not rebuild the workspace");
  });

  test("Backquote maximises the group under the pointer and gives every size back", async () => {
    const s = program.session;
    const before = await sizes(s);
    const r = await s.executeScript("const r = document.querySelector('[data-dock-tab=\"effects\"]').getBoundingClientRect(); return { x: r.left + 10, y: r.bottom + 40 };");
    await s.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r.x), y: Math.round(r.y) }).perform();
    await s.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
    await s.actions().sendKeys("`").perform();
    await until(() => has(s, "[data-dock][data-dock-maximized]"), "Backquote did not maximise");
    await shot("dock-maximized");
    await s.actions().sendKeys("`").perform();
    await until(async () => !(await has(s, "[data-dock][data-dock-maximized]")), "Backquote did not restore");
    await until(async () => JSON.stringify(await sizes(s)) === JSON.stringify(before), "the sizes did not come back");
  });

  test("the large viewer maximises the composition panel's group and gives every size back", async () => {
    const s = program.session;
    const before = await sizes(s);
    const chord = async () => {
      await s.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
      await s.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("f").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    };
    await chord();
    await until(() => has(s, "[data-dock][data-dock-maximized]"), "the large viewer did not maximise the dock's group");
    // The composition panel's group takes the whole dock.
    const [group, whole] = await s.executeScript(
      "const g = document.querySelector('[data-dock-tab=\"composition\"]').closest('.dv-groupview').getBoundingClientRect(); const d = document.querySelector('[data-dock]').getBoundingClientRect(); return [[g.width, g.height], [d.width, d.height]];",
    );
    assert.ok(Math.abs(group[0] - whole[0]) <= 4 && group[1] > whole[1] * 0.8, `the group ${group} does not fill the dock ${whole}`);
    await shot("dock-large-viewer");
    await chord();
    await until(async () => !(await has(s, "[data-dock][data-dock-maximized]")), "leaving the large viewer did not restore the dock");
    await until(async () => JSON.stringify(await sizes(s)) === JSON.stringify(before), "the sizes did not come back");
  });

  test("the arrangement survives a restart", async () => {
    let s = program.session;
    // Join preview and info again, then restart.
    await s.executeScript("document.querySelector('[data-dock-tab=\"effects\"]').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 900, clientY: 300 })); return true;");
    await until(() => has(s, "[data-context-menu] [data-menu-item='dock-close']"), "the tab menu did not open");
    await click(s, "[data-context-menu] [data-menu-item='dock-close']");
    await until(async () => !(await has(s, '[data-dock-tab="effects"]')), "effects did not close");
    await until(async () => !JSON.stringify((await dockPrefs(s)).fx.layout).includes('"effects"'), "the closed panel was not stored");
    // The document is written before the program goes.
    await pageValue(s, "await window.__qnTest.store.getState().flush(); return true;");
    await program.stop({ end: true });
    program = await suiteProgram({ env: store.env });
    s = program.session;
    await waitForBridge(s);
    await until(() => has(s, '[data-dock][data-dock-mode="fx"] [data-dock-tab="composition"]'), "the composition-mode dock did not come back");
    const gs = await groups(s);
    assert.equal(gs.flat().includes("effects"), false, `effects came back: ${JSON.stringify(gs)}`);
    assert.ok(gs.flat().includes("composition"));
  });
});
