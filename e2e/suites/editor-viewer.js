// The editor's viewer in the real window: a generated H.264/AAC clip
// (640×360, 25 fps) under a title is drawn at the playhead; Space plays with
// the video element presenting frames; a seek while paused puts the element
// on the clip's time; L and K drive the rate; the loop wraps in the work
// area; the transform frame moves (snapping to the frame centre), scales and
// turns the title, each as one undo step; a double click types its text; the
// cinema mode opens and closes on its key, and Escape leaves it; the large
// viewer opens and closes on its own; a snapshot is
// taken at composition size.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { painted, pageValue, screenshot, soon, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";
import { until as poll, xdotool } from "../lib/x11.js";
import { editorDoc, run, has, click } from "../lib/editor.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-viewer-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const clipFile = path.join(scratch, "in", "bars.mp4");
const proxyFile = path.join(scratch, "in", "bars-proxy.mp4");
const shots = process.env.QN_SHOTS ?? "";

const doc = editorDoc(work);

const tl = (s) => pageValue(s, "return window.__qnTest.editor.timeline();");
const attr = (s, css, name) => s.executeScript(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null;`);
const shot = (name) => screenshot(shots, name);
const play = (s) => pageValue(s, "return window.__qnTest.editor.viewer.play();");
const video = (s) => s.executeScript("const v = document.querySelector('[data-viewer] video'); return v ? { t: v.currentTime, ready: v.readyState, paused: v.paused } : null;");
const shown = async (s) => Number(await attr(s, "[data-shown-time]", "data-shown-time"));
// Frames the viewer's element presents, counted on whichever element holds
// the clip: a refused load is retried in a fresh one, which counts on.
const countFrames = (s) => s.executeScript(`window.__presented = 0; window.__counted = null;
  const count = () => { const v = document.querySelector('[data-viewer] video'); if (v && v !== window.__counted) { window.__counted = v; const tick = () => { if (v === window.__counted) (window.__presented += 1, v.requestVideoFrameCallback(tick)); }; v.requestVideoFrameCallback(tick); } };
  window.__countTimer = setInterval(count, 50); count(); return true;`);
const stopCounting = (s) => s.executeScript("clearInterval(window.__countTimer); return true;");
const press = async (s, key) => {
  await s.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
  await s.actions().sendKeys(key).perform();
};
const rectOf = (s, css) => s.executeScript(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };`);

/** An element's rect once two reads a frame apart agree: a loaded page may not have drawn the last change yet. */
async function settledRect(s, css) {
  let last = await rectOf(s, css);
  for (let i = 0; i < 20; i++) {
    await painted(s);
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
    const proxy = spawnSync("ffmpeg", ["-v", "error", "-y", "-i", clipFile, "-vf", "scale=320:180", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-an", proxyFile], { timeout: 120000 });
    assert.equal(proxy.status, 0, String(proxy.stderr));
    program = await suiteProgram({ env: store.env });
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
    // The element is re-created while the viewing copy is checked (a placeholder stands in its place
    // meanwhile) or when the player refuses a load: wait for one that has its frame and loads nothing more.
    await until(() => s.executeScript(`const v = document.querySelector('[data-viewer] video');
      return !!v && v.readyState >= 2 && v.dataset.loading === undefined && !v.seeking && !document.querySelector('[data-viewer] [data-view-copy]');`),
    "the video element did not load a frame", 90000);
    const state = await pageValue(s, "return window.__qnTest.editor.viewer.rendererState();");
    assert.deepEqual([state.montage.want, state.montage.active], ["legacy", "legacy"]);
    // A slow program can re-create the element once more after that wait; the one left shows the playhead's frame.
    let atPlayhead = null;
    await until(async () => {
      atPlayhead = await video(s);
      return atPlayhead && atPlayhead.ready >= 2 && Math.abs(atPlayhead.t - 1) < 0.05;
    }, "the video element did not stand at the playhead", 20000).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(atPlayhead)}`);
    });
    // The element holds the bars: the left bar of the pattern is light grey, not black.
    // A loaded machine can report the frame before the element hands it to a canvas (read as transparent).
    // The element can be re-created again meanwhile: no element is no pixel yet.
    const barPixel = () => s.executeScript(`const v = document.querySelector('[data-viewer] video'); if (!v) return null; const c = document.createElement('canvas');
      c.width = 64; c.height = 36; const g = c.getContext('2d'); g.drawImage(v, 0, 0, 64, 36); return Array.from(g.getImageData(3, 10, 1, 1).data);`);
    const px = await until(async () => { const p = await barPixel(); return p?.[3] > 0 && p; }, "the element gave no frame to a canvas", 20000);
    assert.ok(px[0] > 120 && px[1] > 120 && px[2] > 120, `pixel ${px}`);
    // The viewer reports the same colour of the composition at that point; outside the frame it reports none.
    // The viewer reports the composition's colour at a point: the clip's picture there, through its placement.
    const now = await tl(s);
    const clip = now.clips.find((c) => c.id !== title && c.trackId === now.tracks.find((x) => x.kind === "video").id);
    const sc = clip.scale ?? 1;
    const want = await until(() => s.executeScript(`const v = document.querySelector('[data-viewer] video'); if (!v) return null; const c = document.createElement('canvas');
      c.width = 640; c.height = 360; const g = c.getContext('2d'); g.drawImage(v, 0, 0, 640, 360);
      return Array.from(g.getImageData(Math.floor((20 - 320) / ${sc} + 320), Math.floor((100 - 180) / ${sc} + 180), 1, 1).data);`).then((p) => p?.[3] > 0 && p), "the element gave no picture to read", 20000);
    // The viewer has the element's frame a moment after the element itself: read until it reports that colour.
    const near = (c) => c && c.every((v, i) => Math.abs(v - want[i]) <= 12) && c[3] === 255;
    let seen = null;
    await until(async () => near((seen = await pageValue(s, "return window.__qnTest.editor.viewer.colourAt(20, 100);"))), "the viewer's colour", 20000).catch(() => null);
    assert.ok(near(seen), `colour ${seen}, the picture there ${want}`);
    assert.equal(await pageValue(s, "return window.__qnTest.editor.viewer.colourAt(-1, 100);"), null);
    await shot("viewer-frame");
  });

  test("Space plays with frames presented, and stops", async () => {
    const s = program.session;
    await pageValue(s, "window.__qnTest.editor.setTime(0); return true;");
    await until(async () => ((await video(s))?.ready ?? 0) >= 2, "the clip's element did not load", 60000);
    await countFrames(s);
    await press(s, Key.SPACE);
    await until(async () => (await play(s)).playing, "Space did not start playing");
    const wall = Date.now();
    // Played, not jumped: past half a second, yet no further than the wall clock since Space.
    const t = await until(async () => { const now = await shown(s); return now > 0.5 && now; }, "the shown time did not pass 0.5 s", 20000);
    const elapsed = (Date.now() - wall) / 1000;
    assert.ok(t > 0.5 && t < elapsed + 0.5, `shown ${t} after ${elapsed}s`);
    await until(async () => (await s.executeScript("return window.__presented;")) > 5, "the element presented no frames", 20000);
    await stopCounting(s);
    await press(s, Key.SPACE);
    await until(async () => !(await play(s)).playing, "Space did not stop");
  });

  test("the clip's proxy plays with frames presented and the element on the clip's time", async () => {
    const s = program.session;
    const setProxy = (file) => pageValue(s, `const p = window.__qnTest.editor.project();
      return window.__qnTest.editor.commitProject({ ...p, sources: p.sources.map((x) => (x.kind === "media" ? { ...x, proxy: ${JSON.stringify(file)} } : x)) });`);
    await setProxy(proxyFile);
    await pageValue(s, "window.__qnTest.editor.setTime(0); return true;");
    await until(() => s.executeScript("const v = document.querySelector('[data-viewer] video[data-plays=\"proxy\"]'); return !!v && v.readyState >= 2;"), "the proxy did not load", 90000);
    await countFrames(s);
    await press(s, Key.SPACE);
    // The playhead runs on the clock, so a slow machine presents fewer frames a second and its element can
    // fall behind until the viewer's correcting seek brings it back: the element is read through the play,
    // from past 2 s and 10 frames, until it stands on the clip's time or the play nears the clip's end.
    const read = () => s.executeScript("const v = document.querySelector('[data-viewer] video'); return { v: v.currentTime, shown: Number(document.querySelector('[data-shown-time]').getAttribute('data-shown-time')), presented: window.__presented, error: v.error ? v.error.code : null };");
    let at = null;
    await until(async () => {
      at = await read();
      const onTime = at.shown > 2 && at.presented > 10 && Math.abs(at.v - at.shown) < 0.6;
      return onTime || at.shown > 3.5;
    }, "the shown time did not pass 2 s", 60000);
    await press(s, Key.SPACE);
    await stopCounting(s);
    await until(async () => !(await play(s)).playing, "Space did not stop");
    assert.ok(at.presented > 10, `presented ${JSON.stringify(at)}`);
    assert.ok(Math.abs(at.v - at.shown) < 0.6, `element against the clip ${JSON.stringify(at)}`);
    await setProxy(null);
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
    // Read while it plays, until it has wrapped twice and played on past the second wrap.
    const seen = [];
    const wraps = () => seen.flatMap((t, i) => (i > 0 && t < seen[i - 1] ? [i] : []));
    await until(async () => {
      const t = await shown(s);
      if (t !== seen.at(-1)) seen.push(t);
      const w = wraps();
      return w.length >= 2 && seen.length >= w[1] + 2;
    }, "the loop did not wrap twice", 20000).catch(() => null);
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
      await soon(async () => ((await clipOf()).scale ?? 1) < 0.9);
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

  test("the drawing tools add a box mask, a pen path and a title; outlines show the masks; a guide is pulled from a ruler", async () => {
    const s = program.session;
    const now = await tl(s);
    const clipId = now.clips.find((c) => c.id !== title && c.trackId === now.tracks.find((x) => x.kind === "video").id).id;
    await pageValue(s, `window.__qnTest.editor.select([${JSON.stringify(clipId)}]); window.__qnTest.editor.setTime(1); return true;`);
    const frame = await rectOf(s, "[data-viewer] .qn-viewer__frame");
    const k = Number(await attr(s, "[data-viewer] .qn-viewer__frame", "data-k"));
    const at = (x, y) => ({ x: frame.x - frame.w / 2 + x * k, y: frame.y - frame.h / 2 + y * k });
    const masksOf = async () => (await tl(s)).clips.find((c) => c.id === clipId).masks ?? [];
    // "+ Добавить" → "Маска" chooses the box mask tool; a dragged box adds a mask in the clip's pixels.
    await click(s, "[data-tl-add]");
    await until(() => has(s, "[data-add='mask']"), "the add menu did not open");
    await click(s, "[data-add='mask']");
    await until(async () => (await pageValue(s, "return window.__qnTest.editor.viewer.tool();")) === "maskRect", "the mask tool was not chosen");
    for (let i = 0; i < 3 && (await masksOf()).length === 0; i++) (await dragBy(s, at(100, 60), at(300, 200)), await soon(async () => (await masksOf()).length > 0));
    const box = await until(async () => (await masksOf())[0] ?? null, "the dragged box added no mask");
    // In the clip's own pixels: the clip is scaled about the frame centre.
    const sc = (await tl(s)).clips.find((c) => c.id === clipId).scale ?? 1;
    assert.deepEqual([box.shape, Math.abs(box.x - ((100 - 320) / sc + 320)) <= 2, Math.abs(box.w - 200 / sc) <= 3], ["rect", true, true], JSON.stringify({ box, sc }));
    await until(() => has(s, `[data-outline-clip='${clipId}'] [data-outline='${box.id}']`), "the mask's outline is not drawn");
    await until(() => has(s, `[data-layer='${clipId}'][data-masked]`), "the mask is not applied to the layer");
    // P chooses the pen; three clicks and Enter close a path.
    await press(s, "p");
    await until(async () => (await pageValue(s, "return window.__qnTest.editor.viewer.tool();")) === "pen", "P did not choose the pen");
    for (const p of [at(400, 60), at(560, 80), at(480, 220)]) await s.actions().move({ origin: await s.findElement(By.css("body")), x: Math.round(p.x - (await s.executeScript("return document.body.clientWidth;")) / 2), y: Math.round(p.y - (await s.executeScript("return document.body.clientHeight;")) / 2) }).press().release().perform();
    await until(async () => (await attr(s, "[data-draw-tool='pen']", "data-pen-points")) === "3", "the pen did not take three points");
    await shot("viewer-pen");
    await s.actions().sendKeys(Key.ENTER).perform();
    const path = await until(async () => (await masksOf()).find((m) => m.shape === "path") ?? null, "Enter did not close the path");
    assert.equal(path.closed, true);
    assert.equal(path.d.length, 6);
    await shot("viewer-mask-outlines");
    // Shift+T and a click put a title centred at the point, selected with its frame.
    await s.actions().keyDown(Key.SHIFT).sendKeys("t").keyUp(Key.SHIFT).perform();
    await until(async () => (await pageValue(s, "return window.__qnTest.editor.viewer.tool();")) === "text", "Shift+T did not choose the text tool");
    const before = (await tl(s)).clips.length;
    const p = at(160, 280);
    await s.actions().move({ origin: await s.findElement(By.css("body")), x: Math.round(p.x - (await s.executeScript("return document.body.clientWidth;")) / 2), y: Math.round(p.y - (await s.executeScript("return document.body.clientHeight;")) / 2) }).press().release().perform();
    const made = await until(async () => ((await tl(s)).clips.length > before ? (await tl(s)).clips.at(-1) : null), "the click made no title");
    assert.equal(made.gen.type, "text");
    assert.ok(Math.abs(made.x - (160 - 320)) <= 2 && Math.abs(made.y - (280 - 180)) <= 2, `title at ${made.x},${made.y}`);
    await until(async () => (await pageValue(s, "return window.__qnTest.editor.viewer.tool();")) === null, "the text tool did not hand over to the handles");
    // Rulers on (Ctrl+R); a guide pulled from the left ruler snaps to the frame centre; let go over the ruler it is deleted.
    await s.actions().keyDown(Key.CONTROL).sendKeys("r").keyUp(Key.CONTROL).perform();
    await until(() => has(s, "[data-ruler='x']"), "Ctrl+R did not show the rulers");
    const ruler = await rectOf(s, "[data-ruler='x']");
    for (let i = 0; i < 3 && !(await has(s, "[data-guide^='x:']")); i++) (await dragBy(s, { x: ruler.x, y: frame.y }, { x: frame.x + 3, y: frame.y }), await soon(() => has(s, "[data-guide^='x:']")));
    await until(async () => ((await tl(s)).guides ?? []).some((g) => g.axis === "x" && g.v === 320), "the guide did not snap to the frame centre");
    await shot("viewer-guides");
    const guide = await rectOf(s, "[data-guide='x:320']");
    await dragBy(s, guide, { x: ruler.x, y: guide.y });
    await until(async () => ((await tl(s)).guides ?? []).length === 0, "a guide let go over the ruler was not deleted");
    await s.actions().keyDown(Key.CONTROL).sendKeys("r").keyUp(Key.CONTROL).perform();
  });

  test("the proxies badge shows at the stage's bottom left", async () => {
    const s = program.session;
    const badge = await s.executeScript(`const b = document.querySelector('[data-viewer] [data-proxies]'); const st = document.querySelector('[data-viewer] .qn-viewer__stage');
      if (!b || !st) return null; const r = b.getBoundingClientRect(); const q = st.getBoundingClientRect();
      return { w: r.width, h: r.height, inside: r.left >= q.left && r.bottom <= q.bottom && r.top >= q.top, text: b.textContent, shown: getComputedStyle(b).visibility !== 'hidden' && getComputedStyle(b).display !== 'none' };`);
    assert.ok(badge && badge.w > 0 && badge.h > 0 && badge.inside && badge.shown, `badge ${JSON.stringify(badge)}`);
  });

  test("Ctrl+Shift+F opens and closes the cinema mode, Escape leaves it, Ctrl+F opens and closes the large viewer; a snapshot is at composition size", async () => {
    const s = program.session;
    const cinema = () => has(s, "[data-viewer][data-cinema]");
    // Keys from the X server, as the user presses them, with nothing focused in the page.
    const xkey = async (k) => (await s.executeScript("document.activeElement?.blur?.(); return true;"), xdotool("key", "--clearmodifiers", k));
    await xkey("ctrl+shift+f");
    await until(cinema, "Ctrl+Shift+F did not open the cinema mode");
    await shot("viewer-cinema");
    await xkey("ctrl+shift+f");
    await until(async () => !(await cinema()), "Ctrl+Shift+F did not leave the cinema mode");
    await click(s, "[data-cinema-open]");
    await until(cinema, "the cinema button did not open the cinema mode");
    await xkey("Escape");
    await until(async () => !(await has(s, "[data-viewer][data-cinema]")), "Escape did not leave the cinema mode");
    // Ctrl+F: the large viewer, the viewer's group over the whole dock, not the cinema mode.
    const big = () => has(s, "[data-dock][data-dock-maximized]");
    await xkey("ctrl+f");
    await until(big, "Ctrl+F did not open the large viewer");
    assert.equal(await cinema(), false, "Ctrl+F opened the cinema mode");
    await xkey("ctrl+f");
    await until(async () => !(await big()), "Ctrl+F did not leave the large viewer");
    await click(s, "[data-shot]");
    await until(async () => (await attr(s, "[data-viewer] .qn-viewer__frame", "data-shot")) === "640x360", "no snapshot was taken");
  });

  test("ae.cacheWork renders the work area's chunk, the viewer plays its file, and an edit takes the viewer off it at once", async () => {
    const s = program.session;
    const compId = (await tl(s)).id;
    // The composition cut to its first 2 s: its one chunk is rendered at the length of the work area.
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const next = { ...c, clips: c.clips.map((k) => ({ ...k, out: Math.min(k.out, k.in + 2 - k.at) })) };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? next : x)) });`);
    await run(s, "workAreaIn", 0);
    await run(s, "workAreaOut", 2);
    await pageValue(s, "window.__qnTest.editor.setTime(0.5); return true;");
    await click(s, '[data-tl-mode="fx"]');
    await until(() => has(s, "[data-ae-menubar]"), "composition mode did not start");
    await click(s, '[data-ae-menu-button="composition"]');
    await until(() => has(s, '[data-ae-item="ae.cacheWork"]'), "the composition menu has no ae.cacheWork");
    await click(s, '[data-ae-item="ae.cacheWork"]');
    // Back in cut mode, whose ruler line shows the chunks' states.
    await click(s, '[data-tl-mode="cut"]');
    await until(() => has(s, "[data-cache-line]"), "cut mode did not come back");
    const chunkVideo = () =>
      s.executeScript("const v = document.querySelector(\"[data-viewer] [data-chunk='0'] video\"); return v ? { t: v.currentTime, ready: v.readyState, paused: v.paused, file: v.dataset.clipVideo } : null;");
    await until(async () => ((await chunkVideo())?.ready ?? 0) >= 2, "the viewer did not show the rendered chunk's file", 180000);
    // The element plays the chunk's file from the composition's cache folder.
    const file = (await chunkVideo()).file;
    assert.ok(file.startsWith("chunk:") && file.includes(compId) && !file.includes("bars"), `the chunk plays ${file}`);
    await shot("viewer-cached-chunk");
    await press(s, Key.SPACE);
    await until(async () => {
      const v = await chunkVideo();
      return v && !v.paused && v.t > 0.7;
    }, "the chunk's file did not play on", 30000);
    await press(s, Key.SPACE);
    await until(async () => !(await play(s)).playing, "playback did not stop");
    // Moving the title: the chunk still reads "ready" until it is judged again, but the viewer leaves it now.
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const next = { ...c, clips: c.clips.map((k) => (k.id === ${JSON.stringify(title)} ? { ...k, x: (k.x ?? 0) + 40 } : k)) };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? next : x)) });`);
    const seen = await until(
      () => s.executeScript("return document.querySelector(\"[data-viewer] [data-chunk]\") ? null : { line: document.querySelector(\"[data-cache-line] [data-chunk='0']\")?.getAttribute('data-chunk-state') ?? null };"),
      "the viewer stayed on the chunk of the picture before the edit",
    );
    assert.equal(seen.line, "ready", "the viewer left the chunk only once it was judged stale");
    await until(() => has(s, "[data-layer='title1']"), "the layers did not come back");
    await click(s, "[data-tl-more]");
    await until(() => has(s, "[data-more='cache-clear']"), "the settings menu has no «Очистить кеш»");
    await click(s, "[data-more='cache-clear']");
    await until(async () => (await attr(s, "[data-cache-line] [data-chunk='0']", "data-chunk-state")) === "none", "clearing left the chunk rendered");
  });
});
