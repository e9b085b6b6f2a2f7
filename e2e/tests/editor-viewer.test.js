// The editor's viewer in the real window: a generated H.264/AAC clip
// (640×360, 25 fps) under a title is drawn at the playhead; Space plays with
// the video element presenting frames; a seek while paused puts the element
// on the clip's time; L and K drive the rate; the loop wraps in the work
// area; the transform frame moves (snapping to the frame centre), scales and
// turns the title, each as one undo step; a double click types its text; the
// cinema mode shows and Escape leaves it; a snapshot is taken at composition size.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until as poll } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-viewer-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const clipFile = path.join(scratch, "in", "bars.mp4");
const shots = process.env.QN_SHOTS ?? "";

const doc = {
  schemaVersion: 19,
  tasks: [{ id: "k1", title: "Монтаж", status: "todo", originalPath: work, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] }],
  notes: [],
  media: [],
  settings: { wizardDone: true },
  workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
};

const tl = (s) => pageValue(s, "return window.__qnTest.editor.timeline();");
const run = (s, name, ...args) => pageValue(s, `return window.__qnTest.editor.run(${JSON.stringify(name)}, ...${JSON.stringify(args)});`);
const has = (s, css) => s.executeScript(`return !!document.querySelector(${JSON.stringify(css)});`);
const attr = (s, css, name) => s.executeScript(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null;`);
const click = (s, css) => s.executeScript(`document.querySelector(${JSON.stringify(css)}).click(); return true;`);
const shot = async (name) => shots && (await new Promise((r) => setTimeout(r, 1500)), spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1200", "-i", process.env.DISPLAY, "-frames:v", "1", path.join(shots, `${name}.png`)]));
const play = (s) => pageValue(s, "return window.__qnTest.editor.viewer.play();");
const video = (s) => s.executeScript("const v = document.querySelector('[data-viewer] video'); return v ? { t: v.currentTime, ready: v.readyState, paused: v.paused } : null;");
const shown = async (s) => Number(await attr(s, "[data-shown-time]", "data-shown-time"));
const press = async (s, key) => {
  await s.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
  await s.actions().sendKeys(key).perform();
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const rectOf = (s, css) => s.executeScript(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };`);

/** An element's rect once two reads a frame apart agree: a loaded page may not have drawn the last change yet. */
async function settledRect(s, css) {
  let last = await rectOf(s, css);
  for (let i = 0; i < 20; i++) {
    await sleep(100);
    const now = await rectOf(s, css);
    if (now.x === last.x && now.y === last.y) return now;
    last = now;
  }
  return last;
}

async function dragBy(s, from, to, shift = false) {
  const body = await s.findElement(By.css("body"));
  const rect = await s.executeScript("const r = document.body.getBoundingClientRect(); return { w: r.width, h: r.height };");
  const at = (p) => ({ origin: body, x: Math.round(p.x - rect.w / 2), y: Math.round(p.y - rect.h / 2) });
  let a = s.actions().move(at(from));
  if (shift) a = a.keyDown(Key.SHIFT);
  a = a.press();
  for (let i = 1; i <= 6; i++) a = a.move(at({ x: from.x + ((to.x - from.x) * i) / 6, y: from.y + ((to.y - from.y) * i) / 6 }));
  a = a.release();
  if (shift) a = a.keyUp(Key.SHIFT);
  await a.perform();
}

describe("editor viewer", { timeout: 600000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;
  let title;

  before(async () => {
    mkdirSync(work, { recursive: true });
    mkdirSync(path.dirname(clipFile), { recursive: true });
    const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "smptebars=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "5", "-c:a", "aac", "-shortest", clipFile], { timeout: 120000 });
    assert.equal(made.status, 0, String(made.stderr));
    program = await startProgram({ env: store.env });
    const s = program.session;
    await waitForBridge(s);
    await until(() => has(s, "[data-editor-no-comp]"), "the empty editor did not show");
    await run(s, "createComposition");
    await until(() => has(s, "[data-viewer]"), "the viewer did not show");
    await pageValue(s, `window.__qnTest.editor.importPaths([${JSON.stringify(clipFile)}]); return true;`);
    const src = await until(async () => (await tl(s)).sources.find((x) => x.kind === "media") ?? null, "the source did not arrive", 120000);
    const v1 = (await tl(s)).tracks.find((x) => x.kind === "video").id;
    assert.equal((await run(s, "addMaterial", src.id, v1, 0)).ok, true);
    await until(() => has(s, "[data-fmt-answer='change']"), "the format question did not come");
    await click(s, "[data-fmt-answer='change']");
    await until(async () => (await tl(s)).w === 640, "the composition did not take the clip's format");
    // A title on a track above the clip.
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const track = { ...c.tracks.find((k) => k.kind === "video"), id: "vtitle", name: "V2" };
      const clip = { id: "title1", trackId: "vtitle", at: 0, in: 0, out: 4, x: 0, y: 0, gen: { type: "text", text: "ВИДЕО", size: 64, color: "#ffffff", align: "center", weight: 700, lineHeight: 1.2 } };
      const next = { ...c, tracks: [...c.tracks, track], clips: [...c.clips, clip] };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? next : x)) });`);
    title = "title1";
    await until(() => has(s, "[data-layer='title1'] [data-gen='text']"), "the title is not drawn");
  });
  after(async () => program?.stop());

  test("draws the frame at the playhead on the page-element path", async () => {
    const s = program.session;
    await pageValue(s, "window.__qnTest.editor.setTime(1); return true;");
    await until(async () => ((await video(s))?.ready ?? 0) >= 2, "the video element did not load a frame", 60000);
    const state = await pageValue(s, "return window.__qnTest.editor.viewer.rendererState();");
    assert.deepEqual([state.montage.want, state.montage.active], ["legacy", "legacy"]);
    assert.ok(Math.abs((await video(s)).t - 1) < 0.05);
    // The element holds the bars: the left bar of the pattern is light grey, not black.
    const px = await s.executeScript(`const v = document.querySelector('[data-viewer] video'); const c = document.createElement('canvas');
      c.width = 64; c.height = 36; const g = c.getContext('2d'); g.drawImage(v, 0, 0, 64, 36); return Array.from(g.getImageData(3, 10, 1, 1).data);`);
    assert.ok(px[0] > 120 && px[1] > 120 && px[2] > 120, `pixel ${px}`);
    await shot("viewer-frame");
  });

  test("Space plays with frames presented, and stops", async () => {
    const s = program.session;
    await pageValue(s, "window.__qnTest.editor.setTime(0); return true;");
    // A refused load is retried in a fresh element: count frames on the one that holds the file.
    await until(async () => ((await video(s))?.ready ?? 0) >= 2, "the clip's element did not load");
    await s.executeScript(`const v = document.querySelector('[data-viewer] video'); window.__presented = 0;
      const tick = () => { window.__presented += 1; v.requestVideoFrameCallback(tick); }; v.requestVideoFrameCallback(tick); return true;`);
    await press(s, Key.SPACE);
    await until(async () => (await play(s)).playing, "Space did not start playing");
    const wall = Date.now();
    await sleep(1500);
    const t = await shown(s);
    const elapsed = (Date.now() - wall) / 1000;
    assert.ok(t > 0.5 && t < elapsed + 0.5, `shown ${t} after ${elapsed}s`);
    assert.ok((await s.executeScript("return window.__presented;")) > 5, "the element presented no frames");
    await press(s, Key.SPACE);
    await until(async () => !(await play(s)).playing, "Space did not stop");
  });

  test("a seek while paused puts the element within half a frame of the clip's time", async () => {
    const s = program.session;
    await pageValue(s, "window.__qnTest.editor.setTime(2.4); return true;");
    await until(async () => Math.abs((await video(s)).t - 2.4) < 0.02, "the element did not seek");
  });

  test("L climbs the ladder, K stops at 1×, and the loop wraps in the work area", async () => {
    const s = program.session;
    await press(s, "l");
    assert.deepEqual(await play(s), { playing: true, rate: 1.5 });
    await press(s, "l");
    assert.deepEqual(await play(s), { playing: true, rate: 1.75 });
    await press(s, "k");
    assert.deepEqual(await play(s), { playing: false, rate: 1 });
    await run(s, "workAreaIn", 1);
    await run(s, "workAreaOut", 1.6);
    await pageValue(s, "window.__qnTest.editor.viewer.setOptions({ loop: true }); window.__qnTest.editor.setTime(1.1); return true;");
    await press(s, Key.SPACE);
    const seen = [];
    for (let i = 0; i < 12; i++) (await sleep(200), seen.push(await shown(s)));
    await press(s, Key.SPACE);
    assert.ok(seen.every((t) => t >= 1 - 1e-6 && t <= 1.6 + 1e-6), `times ${seen}`);
    assert.ok(seen.some((t, i) => i > 0 && t < seen[i - 1]), `no wrap in ${seen}`);
    await pageValue(s, "window.__qnTest.editor.viewer.setOptions({ loop: false }); return true;");
  });

  test("the frame's handles move with snapping, scale and turn the title, one undo step each", async () => {
    const s = program.session;
    await pageValue(s, `window.__qnTest.editor.select([${JSON.stringify(title)}]); window.__qnTest.editor.setTime(1); return true;`);
    await until(() => has(s, "[data-frame-body]"), "no transform frame");
    await shot("viewer-handles");
    const clipOf = async () => (await tl(s)).clips.find((c) => c.id === title);
    const body = await rectOf(s, "[data-frame-body]");
    await dragBy(s, { x: body.x + 10, y: body.y + 10 }, { x: body.x + 90, y: body.y + 10 });
    const moved = await until(async () => ((await clipOf()).x ?? 0) !== 0 ? await clipOf() : null, "the drag did not move the title");
    assert.ok(moved.x > 40, `x ${moved.x}`);
    assert.equal(Math.round(moved.x), moved.x);
    // Dragged back to 3 px short of the centre: it snaps onto it.
    const k = Number(await attr(s, "[data-viewer] .qn-viewer__frame", "data-k"));
    await dragBy(s, { x: body.x + 10, y: body.y + 10 }, { x: body.x + 10 - moved.x * k + 3, y: body.y + 10 });
    await until(async () => (await clipOf()).x === 0, "the title did not snap to the frame centre");
    await pageValue(s, "return window.__qnTest.editor.undo();");
    assert.equal((await clipOf()).x, moved.x, "the snapped move was not one undo step");
    await pageValue(s, "return window.__qnTest.editor.redo();");
    // Made smaller, so the knob above the frame lies inside the viewer.
    // A WebDriver drag after others in the same window is sometimes lost: tried up to three times,
    // each from where the corner stands once the redone move has been drawn.
    for (let i = 0; i < 3 && ((await clipOf()).scale ?? 1) >= 0.9; i++) {
      const corner = await settledRect(s, "[data-corner='1,1']");
      await dragBy(s, corner, { x: corner.x - 80, y: corner.y - 80 });
      await sleep(300);
    }
    const scaled = await until(async () => ((await clipOf()).scale ?? 1) < 0.9 ? await clipOf() : null, "the corner did not scale");
    const knob = await settledRect(s, "[data-rotate]");
    const frame = await rectOf(s, "[data-frame-body]");
    await dragBy(s, knob, { x: knob.x + frame.h, y: frame.y }, true);
    const turned = await until(async () => ((await clipOf()).rot ?? 0) !== 0 ? await clipOf() : null, "the knob did not turn");
    assert.equal(turned.rot % 15, 0, `rot ${turned.rot}`);
    await shot("viewer-handles-turned");
    await pageValue(s, "return window.__qnTest.editor.undo();");
    assert.equal((await clipOf()).rot ?? 0, 0);
    assert.equal((await clipOf()).scale, scaled.scale);
  });

  test("double-clicking the title and typing changes its text live", async () => {
    const s = program.session;
    await s.executeScript("document.querySelector('[data-frame-body]').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); return true;");
    await until(() => has(s, "[data-title-field]"), "the text field did not open");
    await (await s.findElement(By.css("[data-title-field]"))).sendKeys(" 2");
    await until(async () => (await tl(s)).clips.find((c) => c.id === title).gen.text === "ВИДЕО 2", "the text did not change live");
    await s.actions().sendKeys(Key.ESCAPE).perform();
    await until(async () => !(await has(s, "[data-title-field]")), "Escape did not close the field");
  });

  test("the cinema mode shows the frame on black and Escape leaves it; a snapshot is at composition size", async () => {
    const s = program.session;
    await click(s, "[data-cinema-open]");
    await until(() => has(s, "[data-viewer][data-cinema]"), "the cinema mode did not open");
    await shot("viewer-cinema");
    await s.actions().sendKeys(Key.ESCAPE).perform();
    await until(async () => !(await has(s, "[data-viewer][data-cinema]")), "Escape did not leave the cinema mode");
    await click(s, "[data-shot]");
    await until(async () => (await attr(s, "[data-viewer] .qn-viewer__frame", "data-shot")) === "640x360", "no snapshot was taken");
  });
});
