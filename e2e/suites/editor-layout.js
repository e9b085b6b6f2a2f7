// The editor's layout as boxes on screen: at the window's default size the
// inspector's labels whole and the effect search's list inside the window; in
// the composition mode, at 1600 × 1000 and at 1920 × 1200, the dock laid out
// once, the mixer's faders whole beside a usable preview, effects and
// properties, and the layer columns' menus whole.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, screenshot, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";
import { until as poll, typeText } from "../lib/x11.js";
import { answerFormat, click, editorDoc, has, run, startWithComposition } from "../lib/editor.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-layout-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const clipFile = path.join(scratch, "in", "tone.mp4");
const shots = process.env.QN_SHOTS ?? "";
const shot = (name) => screenshot(shots, name);

const tl = (s) => pageValue(s, "return window.__qnTest.editor.timeline();");
const box = (s, css) => s.executeScript(`const e = document.querySelector(${JSON.stringify(css)}); if (!e) return null; const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };`);
/** Elements whose text is wider than their box (an ellipsis or a cut). */
const cutTexts = (s, css) =>
  s.executeScript(`return [...document.querySelectorAll(${JSON.stringify(css)})].filter((e) => e.offsetParent && e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent);`);

describe("editor layout", { timeout: 600000 }, () => {
  const store = storageWith(path.join(scratch, "store"), editorDoc(work));
  let program;

  before(async () => {
    mkdirSync(path.dirname(clipFile), { recursive: true });
    const made = spawnSync(
      "ffmpeg",
      ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "6", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clipFile],
      { timeout: 120000 },
    );
    assert.equal(made.status, 0, String(made.stderr));
    program = await startWithComposition(store, work, "[data-timeline]", until);
    const s = program.session;
    await pageValue(s, `window.__qnTest.editor.importPaths([${JSON.stringify(clipFile)}]); return true;`);
    const src = await until(async () => (await tl(s)).sources.find((x) => x.kind === "media") ?? null, "the source did not arrive", 120000);
    const v1 = (await tl(s)).tracks.find((x) => x.kind === "video").id;
    assert.equal((await run(s, "addMaterial", src.id, v1, 0)).ok, true);
    await answerFormat(s, until, "change");
    const clip = (await tl(s)).clips.find((c) => c.trackId === v1);
    await pageValue(s, `window.__qnTest.editor.select([${JSON.stringify(clip.id)}]); return true;`);
  });
  after(async () => program?.stop());

  test("the inspector's labels show whole and its rows keep inside it", async () => {
    const s = program.session;
    await until(() => has(s, ".qn-insp__label"), "the inspector did not show the clip");
    await shot("layout-cut");
    const labels = await s.executeScript("return [...document.querySelectorAll('.qn-insp__label')].filter((e) => e.offsetParent).map((e) => e.textContent);");
    for (const want of ["Прозрачность", "Точка привязки"]) assert.ok(labels.includes(want), `no label ${want}: ${labels}`);
    assert.deepEqual(await cutTexts(s, ".qn-insp__label"), []);
    assert.deepEqual(await cutTexts(s, ".qn-insp__row"), []);
  });

  test("the effect search's list opened at the inspector's bottom edge shows whole inside the window", async () => {
    const s = program.session;
    // The field scrolled to the inspector's bottom edge, as a user scrolls down to it.
    await s.executeScript("const i = document.querySelector('.qn-insp [data-fx-search]'); i.scrollIntoView({ block: 'end' }); i.focus(); return true;");
    typeText("a");
    await until(async () => (await s.executeScript("return document.querySelectorAll('.qn-insp [data-fx-hit]').length;")) >= 6, "the search showed no list");
    // Each hit is the element drawn at its own centre, and lies inside the window, once the list is placed.
    const hidden = () =>
      s.executeScript(`return [...document.querySelectorAll('.qn-insp [data-fx-hit]')].filter((b) => {
        const r = b.getBoundingClientRect();
        const x = r.left + r.width / 2, y = r.top + r.height / 2;
        return r.top < 0 || r.bottom > innerHeight || !b.contains(document.elementFromPoint(x, y));
      }).map((b) => b.textContent);`);
    await until(async () => (await hidden()).length === 0, "hits stay hidden", 5000).catch(() => null);
    await shot("layout-cut-search");
    assert.deepEqual(await hidden(), []);
    await s.executeScript("const i = document.querySelector('.qn-insp [data-fx-search]'); i.blur(); return true;");
  });

  // The shown panel of the group with tab `id`: its box, the height its content asks for (a scroller inside asks
  // for what it scrolls) and how many of the elements `rows` show whole inside it.
  const panel = (s, id, rows = "") =>
    s.executeScript(
      `const c = document.querySelector('[data-dock-tab="' + arguments[0] + '"]')?.closest('.dv-groupview')?.querySelector('.dv-content-container'); if (!c) return null;
      const b = c.getBoundingClientRect();
      const over = [...c.querySelectorAll('*')].map((e) => (e.scrollHeight > e.clientHeight + 1 && getComputedStyle(e).overflowY !== 'visible' ? e.scrollHeight - e.clientHeight : 0));
      const whole = arguments[1] ? [...c.querySelectorAll(arguments[1])].filter((e) => { const r = e.getBoundingClientRect(); return r.height > 0 && r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5; }).length : 0;
      return { top: Math.round(b.top), bottom: Math.round(b.bottom), height: Math.round(b.height), need: Math.round(c.clientHeight + Math.max(0, ...over)), rows: whole };`,
      id,
      rows,
    );

  /** The composition-mode panels as the window shows them: each checked, `name` naming the screenshot. */
  async function compositionPanels(s, name) {
    await until(async () => (await s.executeScript("return document.querySelectorAll('.qn-fx__cols select').length;")) > 0, "the layer columns did not show");
    await click(s, '[data-dock-tab="audio"]');
    await click(s, '[data-dock-tab="properties"]');
    await until(() => has(s, "[data-mixer] [data-mixer-strip]"), "the mixer did not show");
    const strips = () => s.executeScript("return document.querySelectorAll('[data-mixer] [data-mixer-strip]').length;");
    const state = async () => ({
      mixer: await panel(s, "audio", "[data-mixer-strip]"),
      preview: await panel(s, "preview"),
      effects: await panel(s, "effects", ".qn-fxlib__item, .qn-fxlib__cat > :first-child"),
      properties: await panel(s, "properties", ".qn-insp__row"),
      strips: await strips(),
    });
    const fits = (x) => x.mixer.rows === x.strips && x.mixer.need <= x.mixer.height + 1 && x.preview.need <= x.preview.height + 1 && x.effects.rows >= 5 && x.properties.rows >= 3;
    let last = null;
    await until(async () => fits((last = await state())), "the composition-mode panels do not fit", 15000).catch(() => null);
    await shot(name);
    console.log(`composition-mode panels in ${name}: ${JSON.stringify(last)}`);
    assert.ok(last.strips >= 2, "no track strips");
    assert.equal(last.mixer.rows, last.strips, `${last.mixer.rows} of ${last.strips} strips show whole in the mixer's ${last.mixer.height} px`);
    assert.ok(last.mixer.need <= last.mixer.height + 1, `the mixer needs ${last.mixer.need} px of its ${last.mixer.height}`);
    assert.ok(last.preview.need <= last.preview.height + 1, `the preview needs ${last.preview.need} px of its ${last.preview.height}`);
    assert.ok(last.effects.rows >= 5, `the effects panel shows ${last.effects.rows} rows in ${last.effects.height} px`);
    assert.ok(last.properties.rows >= 3, `the properties panel shows ${last.properties.rows} rows in ${last.properties.height} px`);
    // The properties' labels whole, and a layer menu's chosen text and its arrow inside its box.
    const labels = await s.executeScript("const c = document.querySelector('[data-dock-tab=\"properties\"]').closest('.dv-groupview'); return [...c.querySelectorAll('.qn-insp__label')].filter((e) => e.offsetParent && e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent);");
    assert.deepEqual(labels, []);
    const menus = await s.executeScript(`const c = document.createElement('canvas').getContext('2d');
      return [...document.querySelectorAll('.qn-fx__cols select.qn-fx__mode, .qn-fx__cols select.qn-fx__matte-type')].map((e) => { c.font = getComputedStyle(e).font; return { cls: e.className, text: e.selectedOptions[0]?.text ?? '', need: Math.ceil(c.measureText(e.selectedOptions[0]?.text ?? '').width) + 20, has: e.clientWidth }; });`);
    assert.ok(menus.length >= 2, "no layer menus");
    assert.deepEqual(menus.filter((m) => m.need > m.has), []);
  }

  test("in the composition mode at 1600 × 1000 the dock is laid out once, with the mixer's faders, the preview, the effects, the properties and the layer menus whole", async () => {
    const s = program.session;
    assert.deepEqual(await s.executeScript("return [outerWidth, outerHeight];"), [1600, 1000], "the window is not at its default size");
    // Every box the timeline's group is drawn with from the switch on: keys and rows that a test reads stay where it read them.
    await s.executeScript(`const seen = (window.__qnTimelineBoxes = []);
      const look = () => {
        const g = document.querySelector('[data-dock-mode="fx"] [data-timeline]')?.closest('.dv-groupview');
        const r = g?.getBoundingClientRect();
        const box = r && r.height > 0 ? [r.left, r.top, r.width, r.height].map(Math.round).join(",") : null;
        if (box && seen[seen.length - 1] !== box) seen.push(box);
        window.__qnTimelineFrames = (window.__qnTimelineFrames ?? 0) + 1;
        if (!window.__qnTimelineBoxesDone) requestAnimationFrame(look);
      };
      window.__qnTimelineBoxesDone = false;
      look();
      return true;`);
    await click(s, '[data-tl-mode="fx"]');
    await until(() => has(s, '[data-dock][data-dock-mode="fx"] [data-dock-tab="audio"]'), "the composition-mode dock did not show");
    await compositionPanels(s, "layout-fx-1600x1000");
    // The look runs once a frame: a busy machine can draw no frame between the switch and here, so two more are waited for.
    const at = await s.executeScript("return window.__qnTimelineFrames;");
    await until(async () => (await s.executeScript("return window.__qnTimelineFrames;")) >= at + 2, "the page drew no frame after the switch");
    const boxes = await s.executeScript("window.__qnTimelineBoxesDone = true; return window.__qnTimelineBoxes;");
    assert.equal(boxes.length, 1, `the timeline's group was drawn at ${boxes.join(" then ")}`);
  });

  test("in the composition mode at 1920 × 1200 the workspace rebuilt for the window shows the same panels whole", async () => {
    const s = program.session;
    const rect = await s.manage().window().getRect();
    await s.manage().window().setRect({ x: 0, y: 0, width: 1920, height: 1200 });
    try {
      await until(async () => JSON.stringify(await s.executeScript("return [outerWidth, outerHeight];")) === "[1920,1200]", "the window did not take 1920 × 1200");
      // As a user does after maximising: the workspace laid out anew for the window.
      await click(s, '[data-dock-menu-button="ws"]');
      await click(s, "[data-dock-ws-reset]");
      await until(() => has(s, ".qn-confirm__ok"), "the reset did not ask");
      await click(s, ".qn-confirm__ok");
      await until(async () => !(await has(s, ".qn-confirm__ok")), "the reset's question stayed");
      await compositionPanels(s, "layout-fx-1920x1200");
    } finally {
      await s.manage().window().setRect(rect);
    }
  });

  test("after a restart the timeline's thumbnails show without any action", async () => {
    let s = program.session;
    await click(s, '[data-tl-mode="cut"]');
    await until(() => has(s, '[data-dock][data-dock-mode="cut"]'), "the timeline mode did not come back");
    await until(() => has(s, "[data-clip-id] .qn-tl__strip img"), "the strip showed no thumbnail before the restart", 60000);
    await pageValue(s, "await window.__qnTest.store.getState().flush(); return true;");
    await program.stop({ end: true });
    program = await suiteProgram({ env: store.env });
    s = program.session;
    await waitForBridge(s);
    await until(() => has(s, "[data-clip-id] .qn-tl__strip"), "the clip's strip did not come back");
    await until(() => has(s, "[data-clip-id] .qn-tl__strip img"), "the strip stayed blank after the restart", 40000).catch(() => null);
    await shot("layout-cut-restarted");
    const tiles = await s.executeScript("const s = document.querySelector('[data-clip-id] .qn-tl__strip'); return [s.querySelectorAll('img').length, s.querySelectorAll('.qn-tl__tile').length];");
    assert.ok(tiles[0] > 0, `the strip has ${tiles[0]} pictures and ${tiles[1]} blank tiles`);
  });
});
