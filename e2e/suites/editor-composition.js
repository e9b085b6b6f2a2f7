// Composition mode in the real window: the menu bar shows its five menus
// only there; Mod+K opens the composition settings and "[" moves the
// selected layer's start to the playhead, from the keys and from the menus;
// back in cut mode the same keys do nothing of composition mode. The mixer's
// fader, dragged by the pointer, sets the track's gain. The layer panel
// trims and moves its layer; the footage panel places a marked range.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { pageValue, storageWith, screenshot } from "../lib/session.js";
import { until as poll } from "../lib/x11.js";
import { answerFormat, editorDoc, startWithComposition, run, has, click, faderToTop } from "../lib/editor.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-comp-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const shots = process.env.QN_SHOTS ?? "";

const doc = editorDoc(work);

const tl = (s) => pageValue(s, "return window.__qnTest.editor.timeline();");
const clipAt = async (s, id) => (await tl(s)).clips.find((c) => c.id === id)?.at;
const shot = (name) => screenshot(shots, name);
// Keys go to the page body, away from any field that would take them as typing.
const press = async (s, ...keys) => {
  await s.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
  await s.actions().keyDown(keys[0]).sendKeys(...keys.slice(1)).keyUp(keys[0]).perform();
};
const pressOne = async (s, key) => {
  await s.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
  await s.actions().sendKeys(key).perform();
};
const setMode = (s, mode) => click(s, `[data-tl-mode="${mode}"]`);

describe("editor composition mode", { timeout: 600000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;

  before(async () => {
    program = await startWithComposition(store, work, "[data-timeline]", until);
    const s = program.session;
    // A solid at 2 s on the first video track, an audio track for the mixer.
    await pageValue(
      s,
      `const e = window.__qnTest.editor; const p = e.project(); const c = p.timelines.find((x) => x.id === p.activeId);
       const v = c.tracks.find((t) => t.kind === "video");
       const next = { ...c, tracks: [...c.tracks, { id: "snd", kind: "audio", name: "Голос", gain: 1 }], clips: [...c.clips, { id: "g1", trackId: v.id, at: 2, in: 0, out: 3, gen: { type: "solid", color: "#3366cc" } }] };
       return e.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? next : x)) });`,
    );
    await until(async () => (await clipAt(s, "g1")) === 2, "the layer did not arrive");
  });

  after(async () => program?.stop());

  test("the menu bar and the keys belong to composition mode only", async () => {
    const s = program.session;
    await setMode(s, "cut");
    await until(async () => !(await has(s, "[data-ae-menubar]")), "the menu bar shows in cut mode");
    await setMode(s, "fx");
    await until(() => has(s, "[data-ae-menubar]"), "the menu bar did not show in composition mode");
    const titles = await s.executeScript("return [...document.querySelectorAll('[data-ae-menu-button]')].map((b) => b.textContent);");
    assert.deepEqual(titles, ["Редактирование", "Композиция", "Слой", "Эффект", "Анимация"]);

    // Mod+K: the composition settings.
    await press(s, Key.CONTROL, "k");
    await until(() => has(s, '[data-comp-dialog="edit"]'), "Ctrl+K did not open the composition settings");
    await click(s, "[data-comp-cancel]");
    await until(async () => !(await has(s, "[data-comp-dialog]")), "the dialog did not close");

    // "[": the selected layer's start jumps to the playhead, on the frame grid.
    await pageValue(s, "window.__qnTest.editor.select(['g1']); window.__qnTest.editor.setTime(5.03); return true;");
    await pressOne(s, "[");
    await until(async () => Math.abs((await clipAt(s, "g1")) - 5.04) < 1e-9, "[ did not move the layer to the playhead");

    // The same from the menus: "Слой" ▸ "Переключатели" ▸ lock, and "Редактирование" ▸ undo.
    await click(s, '[data-ae-menu-button="layer"]');
    await until(() => has(s, '[data-ae-menu="layer"]'), "the layer menu did not open");
    await s.executeScript("document.querySelector('[data-ae-submenu=\"Переключатели\"]').dispatchEvent(new PointerEvent('pointerover', { bubbles: true })); return true;");
    await until(() => has(s, '[data-ae-item="ae.lockLayer"]'), "the switches submenu did not open");
    await shot("menubar-submenu");
    await click(s, '[data-ae-item="ae.lockLayer"]');
    await until(async () => (await tl(s)).clips.find((c) => c.id === "g1").locked === true, "the menu did not lock the layer");
    assert.equal(await has(s, "[data-ae-menu]"), false, "the menu stayed open");
    await click(s, '[data-ae-menu-button="edit"]');
    await click(s, '[data-ae-item="ae.undo"]');
    await until(async () => (await tl(s)).clips.find((c) => c.id === "g1").locked !== true, "undo from the menu did not unlock");

    // Cut mode: "[" is not the layer move any more and Ctrl+K opens no composition settings.
    await setMode(s, "cut");
    await until(async () => !(await has(s, "[data-ae-menubar]")), "the menu bar stayed in cut mode");
    await pageValue(s, "window.__qnTest.editor.select(['g1']); window.__qnTest.editor.setTime(1); return true;");
    await pressOne(s, "[");
    // Ctrl+K is the command palette's again.
    await press(s, Key.CONTROL, "k");
    await until(() => has(s, "[data-palette]"), "Ctrl+K did not reach the palette in cut mode");
    assert.equal(await has(s, "[data-comp-dialog]"), false, "Ctrl+K opened the composition settings in cut mode");
    assert.ok(Math.abs((await clipAt(s, "g1")) - 5.04) < 1e-9, "[ moved the layer in cut mode");
    await press(s, Key.CONTROL, "k");
    await until(async () => !(await has(s, "[data-palette]")), "the palette did not close");
  });

  test("the layer panel opens from the layer menu and its bar moves and trims the layer", async () => {
    const s = program.session;
    await setMode(s, "fx");
    await until(() => has(s, "[data-ae-menubar]"), "the menu bar did not come back");
    await pageValue(s, "window.__qnTest.editor.select(['g1']); window.__qnTest.editor.setTime(1); return true;");
    await click(s, '[data-ae-menu-button="layer"]');
    await click(s, '[data-ae-item="ae.openLayer"]');
    await until(() => has(s, '[data-ae-layer="g1"] [data-viewer]'), "the layer panel did not show the layer");
    // Shown untransformed whatever the layer's own placement.
    await shot("layer-panel");
    await click(s, '[data-layer-btn="moveIn"]');
    await until(async () => Math.abs((await clipAt(s, "g1")) - 1) < 1e-9, "the bar's [ did not move the layer");
    await pageValue(s, "window.__qnTest.editor.setTime(2); return true;");
    await click(s, '[data-layer-btn="trimIn"]');
    await until(async () => Math.abs((await clipAt(s, "g1")) - 2) < 1e-9, "the bar's Alt+[ did not trim the layer");
    for (const tab of ["preview", "align", "info"]) {
      await click(s, `[data-side-tab="${tab}"]`);
      await shot(`panel-${tab}`);
    }
  });

  test("the footage panel's Наложить places the marked range on a new track", async () => {
    const s = program.session;
    const file = path.join(scratch, "in", "bars.mp4");
    mkdirSync(path.dirname(file), { recursive: true });
    const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "smptebars=size=320x180:rate=25", "-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file], { timeout: 120000 });
    assert.equal(made.status, 0, String(made.stderr));
    await pageValue(s, `window.__qnTest.editor.importPaths([${JSON.stringify(file)}]); return true;`);
    const src = await until(async () => (await tl(s)).sources.find((x) => x.kind === "media") ?? null, "the source did not arrive", 120000);
    // A clip of it on the timeline, selected: "Открыть источник слоя" shows its file.
    const v1 = (await tl(s)).tracks.find((x) => x.kind === "video").id;
    assert.equal((await run(s, "addMaterial", src.id, v1, 10)).ok, true);
    await answerFormat(s, until);
    const clip = (await tl(s)).clips.find((c) => c.sourceId === src.id);
    await pageValue(s, `window.__qnTest.editor.select([${JSON.stringify(clip.id)}]); window.__qnTest.editor.setTime(0.6); return true;`);
    await click(s, '[data-ae-menu-button="layer"]');
    await click(s, '[data-ae-item="ae.openLayerSource"]');
    await until(() => has(s, `[data-ae-footage="${src.id}"] video`), "the footage panel did not show the file");
    const mark = async (t, which) => {
      await s.executeScript(`const v = document.querySelector("[data-ae-footage] video"); v.currentTime = ${t}; v.dispatchEvent(new Event("timeupdate")); return true;`);
      await until(async () => Math.abs((await s.executeScript("return document.querySelector('[data-ae-footage] video').currentTime;")) - t) < 0.05, "the player did not seek");
      await s.executeScript(`document.querySelector("[data-ae-footage] video").dispatchEvent(new Event("timeupdate")); return true;`);
      await click(s, which);
    };
    await mark(1, "[data-footage-in-mark]");
    await mark(2.5, "[data-footage-out-mark]");
    const marks = () => s.executeScript("return ['in', 'out'].map((k) => document.querySelector(`[data-footage-${k}]`).textContent);");
    await until(async () => {
      const seen = JSON.stringify(await marks());
      if (seen === JSON.stringify(["00:01:00", "00:02:12"])) return true;
      const v = await s.executeScript(`const v = document.querySelector("[data-ae-footage] video");
        return v && { t: v.currentTime, ready: v.readyState, network: v.networkState, error: v.error?.code ?? null, seeking: v.seeking, src: v.currentSrc.slice(-60) };`);
      throw new Error(`${seen} ${JSON.stringify(v)}`);
    }, "the marks did not take");
    await shot("footage-panel");
    const tracksBefore = (await tl(s)).tracks.filter((t) => t.kind === "video").length;
    await click(s, "[data-footage-overlay]");
    const placed = await until(async () => (await tl(s)).clips.find((c) => c.sourceId === src.id && c.id !== clip.id) ?? null, "Наложить placed nothing");
    const after = await tl(s);
    assert.equal(after.tracks.filter((t) => t.kind === "video").length, tracksBefore + 1);
    assert.equal(placed.trackId, after.tracks.filter((t) => t.kind === "video").at(-1).id);
    assert.equal(placed.at, 0.6);
    assert.ok(Math.abs(placed.in - 1) < 0.02 && Math.abs(placed.out - 2.5) < 0.02, `placed ${placed.in}..${placed.out}`);
  });

  test("the mixer's fader dragged by the pointer sets the track's gain", async () => {
    const s = program.session;
    await click(s, '[data-side-tab="mixer"]');
    await until(() => has(s, '[data-mixer] [data-mixer-strip="snd"]'), "the mixer did not show the track");
    await faderToTop(s, '[data-mixer-strip="snd"]');
    const gain = await until(async () => {
      const g = (await tl(s)).tracks.find((t) => t.id === "snd").gain;
      return g > 3.9 ? g : null;
    }, "the drag did not raise the gain to the top");
    assert.ok(Math.abs(gain - Math.pow(10, 12 / 20)) < 1e-6, `gain ${gain}`);
    assert.equal(await s.executeScript("return document.querySelector('[data-mixer-strip=\"snd\"] [data-mixer-value]').textContent;"), "+12.0");
    await shot("mixer");
  });
});
