// The editor's timeline in the real window on a temporary storage root, as a
// user works: a generated clip imported into the project is placed with the
// insert edit (F9) on V1 with its sound on A1, its strip and waveform drawn;
// dragging it moves both and snaps to the playhead; dragging its right edge
// trims it; dragged by the real pointer onto V2 it stays there (its sound
// one track down, or in place once unlinked) and Ctrl+Z takes the move
// back; Ctrl+B splits it and its sound and Ctrl+Z undoes that in one
// step; a gap clicked and deleted closes up; Shift+Z fits; scrubbing on the
// ruler snaps to a marker; a transition dropped on a junction appears; the
// clip, ruler and lane menus open; Tab switches to fx mode, where unfolding a
// layer shows its properties, the stopwatch of the position row adds a key
// that dragging moves, and the graph opens, where a key's menu sets its kind;
// a preset saved from a row's key menu is applied from the clip menu;
// Mod+Space finds an effect and
// adds it to the selected clip; the view cache is rendered from the toolbar
// and its keys, goes stale on an edit and is cleared from the settings menu;
// files dropped from the system onto the new-track zone: an SVG drawing
// becomes a composition of shape layers, the video and the still after it are
// imported and placed one after another, the still showing its poster.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { pageValue, suiteProgram, storageWith, waitForBridge, screenshot } from "../lib/session.js";
import { activate, findWindow, pointer, until as poll } from "../lib/x11.js";
import { key, screenPointOf } from "../lib/soak.js";
import { editorDoc, run, has } from "../lib/editor.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-tl-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const clipFile = path.join(scratch, "in", "clip.mp4");
const shots = process.env.QN_SHOTS ?? "";

const doc = editorDoc(work);

const tl = (s) => pageValue(s, "return window.__qnTest.editor.timeline();");
const attr = (s, css, name) => s.executeScript(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null;`);
const shot = (name) => screenshot(shots, name);
const focusTimeline = (s) => s.executeScript("document.querySelector('[data-timeline]').focus(); return true;");
const press = async (s, ...keys) => {
  await focusTimeline(s);
  await s.actions().sendKeys(...keys).perform();
};
const chord = async (s, mod, key) => {
  await focusTimeline(s);
  await s.actions().keyDown(mod).sendKeys(key).keyUp(mod).perform();
};
/** The client x of a time on the lanes and a lane's middle y. */
const placeOf = (s, t, trackId) =>
  s.executeScript(
    `const root = document.querySelector('[data-timeline]');
     const lanes = document.querySelector('[data-lanes]').getBoundingClientRect();
     const lane = document.querySelector('[data-track-id="' + arguments[1] + '"]').getBoundingClientRect();
     const zoom = Number(root.dataset.zoom), sx = Number(root.dataset.scrollX);
     return { x: Math.round(lanes.left + arguments[0] * zoom - sx), y: Math.round(lane.top + lane.height / 2), zoom };`,
    t,
    trackId,
  );
const contextMenuAt = (s, x, y) =>
  s.executeScript(
    "const el = document.elementFromPoint(arguments[0], arguments[1]); el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: arguments[0], clientY: arguments[1], button: 2 })); return true;",
    x,
    y,
  );
/** The storage's backup question sits over the lanes' right end: answered «Позже» when it shows. */
const laterBackup = (s) => s.executeScript("document.querySelector('[data-backup-later]')?.click(); return true;");
/** A right click on an element itself, at its centre or a given client point. */
const contextMenuOn = (s, css, at = null) =>
  s.executeScript(
    "const el = document.querySelector(arguments[0]); if (!el) return false; const r = el.getBoundingClientRect(); const p = arguments[1] ?? { x: r.left + r.width / 2, y: r.top + r.height / 2 }; el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: p.x, clientY: p.y, button: 2 })); return true;",
    css,
    at,
  );
/** A pointer drag by WebDriver from one client point to another in steps. */
async function dragBy(s, from, to) {
  const body = await s.findElement(By.css("body"));
  const rect = await s.executeScript("const r = document.body.getBoundingClientRect(); return { w: r.width, h: r.height };");
  const at = (p) => ({ origin: body, x: Math.round(p.x - rect.w / 2), y: Math.round(p.y - rect.h / 2) });
  let a = s.actions().move(at(from)).press();
  for (let i = 1; i <= 5; i++) a = a.move(at({ x: from.x + ((to.x - from.x) * i) / 5, y: from.y + ((to.y - from.y) * i) / 5 }));
  await a.release().perform();
}

describe("editor timeline", { timeout: 600000 }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;
  let v1;
  let a1;

  before(async () => {
    mkdirSync(work, { recursive: true });
    mkdirSync(path.dirname(clipFile), { recursive: true });
    const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clipFile], { timeout: 120000 });
    assert.equal(made.status, 0, String(made.stderr));
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => has(program.session, "[data-editor-no-comp]"), "the empty editor did not show");
    await run(program.session, "createComposition");
    await until(() => has(program.session, "[data-timeline][data-mode='cut']"), "the timeline did not show");
    const t = await tl(program.session);
    v1 = t.tracks.find((x) => x.kind === "video").id;
    a1 = t.tracks.find((x) => x.kind === "audio").id;
  });
  after(async () => program?.stop());

  test("F9 places the picked clip on V1 with its sound on A1, strip and waveform drawn", async () => {
    const s = program.session;
    await pageValue(s, `window.__qnTest.editor.importPaths([${JSON.stringify(clipFile)}]); return true;`);
    await until(async () => (await tl(s)).sources.find((x) => x.kind === "media" && x.peaks) ?? null, "the source and its peaks did not arrive", 120000);
    // The clip is picked in the project panel, as a user clicks it.
    await until(() => has(s, "[data-pp-item][data-pp-kind='file'], [data-source]"), "the project panel does not list the clip");
    await s.executeScript("document.querySelector(\"[data-pp-item][data-pp-kind='file'], [data-source]\").click(); return true;");
    await pageValue(s, "window.__qnTest.editor.setTime(0); return true;");
    await press(s, Key.F9);
    const placed = await until(async () => ((await tl(s)).clips.length === 2 ? await tl(s) : null), "F9 placed nothing");
    const v = placed.clips.find((c) => c.trackId === v1);
    const a = placed.clips.find((c) => c.trackId === a1);
    assert.ok(v && a, "one clip on V1 and one on A1");
    assert.equal(v.linkId, a.linkId);
    // The first clip of another size asks about the composition's format: it takes the clip's, so that the view
    // cache below renders chunks of 640×360.
    await until(() => has(s, "[data-fmt-answer='change']"), "the format question did not come");
    await s.executeScript("document.querySelector(\"[data-fmt-answer='change']\").click(); return true;");
    await until(async () => !(await has(s, "[data-fmt-question]")), "the format question did not close");
    await until(async () => (await tl(s)).w === 640, "the composition did not take the clip's format");
    await until(() => has(s, `[data-clip-id='${v.id}'] [data-strip] img`), "no thumbnail arrived on the strip", 60000);
    await until(() => has(s, `[data-clip-id='${a.id}'] [data-wave]`), "the sound has no waveform");
    await shot("tl-cut-placed");
  });

  test("dragging the clip moves it and its sound and snaps to the playhead; its right edge trims", async () => {
    const s = program.session;
    await pageValue(s, "window.__qnTest.editor.setTime(4); return true;");
    const from = await placeOf(s, 1.5, v1);
    // Released 5 px short of the playhead's time: the snap takes it there.
    const to = { x: from.x + Math.round(4 * from.zoom) - 5, y: from.y };
    await dragBy(s, from, to);
    const moved = await until(async () => {
      const t = await tl(s);
      return t.clips.every((c) => Math.abs(c.at - 4) < 1e-6) ? t : null;
    }, "the clip and its sound did not land on the playhead");
    assert.equal(moved.clips.length, 2);
    const edge = await placeOf(s, 7, v1);
    await dragBy(s, { x: edge.x - 3, y: edge.y }, { x: edge.x - 3 - Math.round(edge.zoom), y: edge.y });
    await until(async () => {
      const c = (await tl(s)).clips.find((x) => x.trackId === v1);
      return c && c.out - c.in < 2.2 && c.out - c.in > 1.8;
    }, "the right edge did not trim the clip");
  });

  test("a clip dragged by the real pointer from V1 onto V2 stays there, its sound one track down when linked and left in place when not; Ctrl+Z takes each move back", async () => {
    const s = program.session;
    const win = await findWindow(program.pid(), "^QN Veduzade$");
    await activate(win);
    const start = await tl(s);
    const video = start.tracks.filter((x) => x.kind === "video");
    const audio = start.tracks.filter((x) => x.kind === "audio");
    const v2 = video[1].id;
    const a2 = audio[1].id;
    const pic = start.clips.find((c) => c.trackId === v1);
    const sound = start.clips.find((c) => c.trackId === a1);
    const places = (t) => Object.fromEntries(t.clips.map((c) => [c.id, { trackId: c.trackId, at: c.at, homeId: c.homeId, linkId: c.linkId }]));
    const before = places(start);
    // Pressed on the clip's middle, let go on V2's lane later in time (past the snap of its old start): xdotool's press, moves and release.
    const dragOntoV2 = async () => {
      const from = await screenPointOf(s, win, `[data-clip-id='${pic.id}']`);
      const to = await screenPointOf(s, win, `[data-track-id='${v2}']`);
      const { zoom } = await placeOf(s, 0, v1);
      await pointer.drag(from.x, from.y, Math.max(40, Math.round(zoom)), to.y - from.y);
    };
    /** The timeline once the picture lies on V2, later than it was. */
    const landed = (what) =>
      until(async () => {
        const t = await tl(s);
        const v = t.clips.find((c) => c.id === pic.id);
        return v.trackId === v2 && v.at > pic.at + 0.01 ? t : null;
      }, what);
    const undo = async (to, what) => {
      key("ctrl+z");
      await until(async () => JSON.stringify(places(await tl(s))) === JSON.stringify(to), what);
    };

    await dragOntoV2();
    const linked = places(await landed("the linked clip did not stay on V2 after the release"));
    await shot("tl-cut-moved-v2");
    assert.deepEqual(linked[pic.id], { trackId: v2, at: linked[pic.id].at, homeId: v2, linkId: pic.linkId });
    assert.deepEqual(linked[sound.id], { trackId: a2, at: linked[pic.id].at, homeId: a2, linkId: pic.linkId }, "the linked sound moves as many tracks, at the picture's time");
    await undo(before, "Ctrl+Z did not bring the pair back to V1 and A1 in one step");

    await run(s, "unlinkClips", [pic.id]);
    const unlinked = places(await until(async () => ((await tl(s)).clips.every((c) => !c.linkId) ? tl(s) : null), "the clips were not unlinked"));
    // The pair stays selected after the unlink, and a selection moves together: the press picks the clip anew.
    await pageValue(s, "window.__qnTest.editor.select([]); return true;");
    await dragOntoV2();
    const alone = places(await landed("the unlinked clip did not stay on V2 after the release"));
    assert.equal(alone[pic.id].homeId, v2);
    assert.deepEqual(alone[sound.id], unlinked[sound.id], "a clip without a link moves alone");
    await undo(unlinked, "Ctrl+Z did not bring the unlinked clip back to V1");
    await undo(before, "Ctrl+Z did not take the unlink back");
  });

  test("Ctrl+B splits the clip and its sound at the playhead; Ctrl+Z takes it back in one step, again while the new half still opens its file", async () => {
    const s = program.session;
    await pageValue(s, "window.__qnTest.editor.setTime(5); window.__qnTest.editor.select([]); return true;");
    // Undone at once, the new half's element goes while its player opens the file: the page must not freeze.
    for (let round = 0; round < 4; round++) {
      await chord(s, Key.CONTROL, "b");
      await until(async () => (await tl(s)).clips.length === 4, "Ctrl+B did not split both");
      await chord(s, Key.CONTROL, "z");
      await until(async () => (await tl(s)).clips.length === 2, "Ctrl+Z did not undo the split in one step");
    }
  });

  test("a gap clicked on V1 and deleted closes up; Shift+Z fits", async () => {
    const s = program.session;
    const p = await placeOf(s, 2, v1);
    await s.executeScript("document.querySelector('[data-timeline]').focus(); return true;");
    await dragBy(s, p, p);
    await until(async () => ((await pageValue(s, "return window.__qnTest.editor.selection();"))[0] ?? "").startsWith("gap:"), "the click did not select the gap");
    await until(() => has(s, "[data-gap]"), "the gap is not highlighted");
    await press(s, Key.DELETE);
    await until(async () => (await tl(s)).clips.every((c) => Math.abs(c.at) < 1e-6), "the gap did not close");
    const before = await attr(s, "[data-timeline]", "data-zoom");
    await chord(s, Key.SHIFT, "z");
    await until(async () => (await attr(s, "[data-timeline]", "data-zoom")) !== before, "Shift+Z did not fit");
  });

  // Before the transition, the adjustment layer and the effect of the cases after it: the chunk it renders three
  // times holds the one trimmed clip and its sound.
  test("the «Кеш» button renders the view cache, an edit has it rendered again by itself, Mod+Alt+B stops and restarts it and the menu clears it", async () => {
    const s = program.session;
    const chunk = () => attr(s, "[data-cache-line] [data-chunk='0']", "data-chunk-state");
    const button = () => attr(s, "[data-view-cache]", "data-view-cache");
    const muteAudio = async () => run(s, "toggleMute", [(await tl(s)).clips.find((c) => c.trackId === a1).id]);
    assert.equal(await chunk(), "none");
    // Without a work area the button builds from the playhead on, which the split left past the clips' end.
    await pageValue(s, "window.__qnTest.editor.setTime(0); return true;");
    await s.executeScript("document.querySelector('[data-view-cache]').click(); return true;");
    await until(async () => (await chunk()) === "ready", "the first chunk was not rendered", 120000);
    await until(async () => (await button()) === "idle", "the button did not come back to idle");
    // The edit makes the chunk stale; the cache renders it again in the background.
    await muteAudio();
    await until(async () => (await button()) === "busy", "the stale chunk was not rendered again by itself", 30000);
    await until(async () => (await chunk()) === "ready" && (await button()) === "idle", "the chunk was not ready again after the edit", 120000);
    // Stopped by the user, an edited chunk stays stale until it is asked for. A new opacity, not a second
    // mute: unmuting brings back the first render, which the cache still holds.
    await run(s, "patchClip", (await tl(s)).clips.find((c) => c.trackId === v1).id, { opacity: 0.5 });
    await until(async () => (await button()) === "busy", "the second edit started no render", 30000);
    await focusTimeline(s);
    const modAltB = () => s.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys("b").keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
    await modAltB();
    await until(async () => (await button()) === "idle" && (await chunk()) === "stale", "Mod+Alt+B did not stop the render, leaving the chunk stale", 30000);
    await shot("tl-cache-stale");
    await modAltB();
    await until(async () => (await chunk()) === "ready", "Mod+Alt+B did not render the chunk again", 120000);
    await s.executeScript("document.querySelector('[data-tl-more]').click(); return true;");
    await until(() => has(s, "[data-more='cache-clear']"), "the settings menu has no «Очистить кеш»");
    await s.executeScript("document.querySelector(\"[data-more='cache-clear']\").click(); return true;");
    await until(async () => (await chunk()) === "none", "clearing left the chunk rendered");
  });

  test("scrubbing on the ruler moves the playhead and snaps to a marker", async () => {
    const s = program.session;
    await run(s, "addMarkerAtPlayhead", [], 1.2);
    const p = await placeOf(s, 1.2, v1);
    const ruler = await s.executeScript("const r = document.querySelector('[data-ruler]').getBoundingClientRect(); return r.top + r.height / 2;");
    await dragBy(s, { x: p.x + 3, y: ruler }, { x: p.x + 3, y: ruler });
    await until(async () => Math.abs((await pageValue(s, "return window.__qnTest.editor.time();")) - 1.2) < 1e-6, "the scrub did not snap to the marker");
    await until(async () => Number(await attr(s, "[data-playhead]", "data-playhead")).toFixed(2) === "1.20", "the playhead is not drawn there");
  });

  test("a transition dropped on a junction appears", async () => {
    const s = program.session;
    const clip = (await tl(s)).clips.find((c) => c.trackId === v1);
    await run(s, "splitClips", [clip.id], 1);
    const p = await placeOf(s, 1, v1);
    await s.executeScript(
      `const el = document.elementFromPoint(arguments[0], arguments[1]);
       const dt = new DataTransfer(); dt.setData('application/x-qnm-edit-transition', 'cross');
       for (const type of ['dragover', 'drop']) el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: arguments[0], clientY: arguments[1], dataTransfer: dt }));
       return true;`,
      p.x,
      p.y,
    );
    await until(async () => (await tl(s)).transitions.length === 1, "no transition was made");
    await until(() => has(s, "[data-transition-id]"), "the transition is not drawn");
  });

  test("the clip, ruler and lane menus open", async () => {
    const s = program.session;
    await laterBackup(s);
    await run(s, "addMarkerAtPlayhead", [], 0.4);
    await run(s, "workAreaIn", 0.2);
    await run(s, "addAdjustmentLayer", v1, 0.2);
    await until(() => has(s, "[data-adjust-id]"), "the adjustment layer is not drawn");
    // Left of the transition, which covers the junction at 1 s.
    const p = await placeOf(s, 0.15, v1);
    const laneRight = await s.executeScript("return document.querySelector('[data-lanes]').getBoundingClientRect().right;");
    for (const [kind, x, y] of [
      ["clip", p.x, p.y],
      ["ruler", p.x, await s.executeScript("const r = document.querySelector('[data-ruler]').getBoundingClientRect(); return r.top + 5;")],
      // After the clips' end (fitting left 3 % of the width there).
      ["lane", Math.round(laneRight - 8), p.y],
    ]) {
      await contextMenuAt(s, x, y);
      await until(() => has(s, `[data-tl-menu='${kind}']`), `the ${kind} menu did not open`);
      await shot(`tl-menu-${kind}`);
      await s.actions().sendKeys(Key.ESCAPE).perform();
      await until(async () => !(await has(s, "[data-tl-menu]")), `the ${kind} menu did not close`);
    }
  });

  test("Mod+Space finds an effect and adds it to the selected clip", async () => {
    const s = program.session;
    const clip = (await tl(s)).clips.find((c) => c.trackId === v1);
    await pageValue(s, `window.__qnTest.editor.select([${JSON.stringify(clip.id)}]); return true;`);
    await chord(s, Key.CONTROL, Key.SPACE);
    await until(() => has(s, "[data-cmd-search] input"), "the command search did not open");
    await s.actions().sendKeys("размытие").perform();
    await until(async () => (await s.executeScript("return document.querySelector('[data-cmd-search] [aria-selected=true]')?.dataset.searchEntry ?? '';")) !== "", "nothing was found");
    await shot("tl-search");
    await s.actions().sendKeys(Key.ENTER).perform();
    await until(async () => ((await tl(s)).clips.find((c) => c.id === clip.id).effects ?? []).length === 1, "the effect was not added");
    await shot("tl-cut-final");
  });

  test("Tab switches to fx mode; the position row's stopwatch adds a key that dragging moves; the graph opens", async () => {
    const s = program.session;
    const clip = (await tl(s)).clips.find((c) => c.trackId === v1);
    // The stopwatch keys the time its row was drawn with: set before the row is drawn, not just before the
    // click, which could come ahead of the redraw and key the marker's 1.2 s from the case before (past the
    // lane's visible end when a column of panels stands beside the timeline).
    await pageValue(s, "window.__qnTest.editor.setTime(0.2); return true;");
    await press(s, Key.TAB);
    await until(() => has(s, "[data-timeline][data-mode='fx']"), "Tab did not switch to fx mode");
    await s.executeScript(`document.querySelector("[data-fold='${clip.id}']").click(); return true;`);
    await until(() => has(s, `[data-prop-row='${clip.id}:xy']`), "the layer's properties did not unfold");
    await s.executeScript(`document.querySelector("[data-prop-row='${clip.id}:xy'] [data-kf-toggle]").click(); return true;`);
    const keyed = await until(async () => {
      const c = (await tl(s)).clips.find((x) => x.id === clip.id);
      return c.kf && Object.values(c.kf).some((k) => k.length > 0) ? c : null;
    }, "the stopwatch added no key");
    const first = Object.values(keyed.kf).find((k) => k.length)[0].t;
    // The lanes settle after the switch to fx mode: take the key's place once two reads agree.
    // Inside the lane's box: a key past its end is drawn under whatever panel stands there.
    const keyAt = "const r = document.querySelector('.qn-fx__keylane .qn-graph-key')?.getBoundingClientRect(); const l = document.querySelector('.qn-fx__keylane')?.getBoundingClientRect(); const x = r && Math.round(r.left + r.width / 2), y = r && Math.round(r.top + r.height / 2); return r && l && x > l.left && x < l.right && y > 0 && y < innerHeight ? { x, y } : null;";
    const settledKey = async () => {
      let seen = null;
      return until(async () => {
        const now = await s.executeScript(keyAt);
        const same = now && seen && now.x === seen.x && now.y === seen.y;
        seen = now;
        return same ? now : null;
      }, "the key never settled in its lane");
    };
    const moved = async () => {
      const c = (await tl(s)).clips.find((x) => x.id === clip.id);
      return Object.values(c.kf ?? {}).some((k) => k.length && k[0].t !== first);
    };
    // A loaded machine can lay the panels out again after the two reads agreed (a column of panels may
    // stand beside the timeline in this mode): a drag that found no key is made again where the key is now.
    for (let attempt = 1; ; attempt++) {
      const key = await settledKey();
      const zoom = Number(await attr(s, "[data-timeline]", "data-zoom"));
      // At a wide zoom 0.3 s can reach past the lane's edge.
      const room = (await s.executeScript("return document.querySelector('.qn-fx__keylane').getBoundingClientRect().right;")) - key.x - 8;
      await dragBy(s, key, { x: key.x + Math.min(Math.max(20, Math.round(0.3 * zoom)), room), y: key.y });
      const done = await poll(moved, "dragging did not move the key", 10000).then(() => true, (e) => (attempt >= 3 ? Promise.reject(e) : false));
      if (done) break;
    }
    await s.executeScript("document.querySelector(\"[data-comp-sw='graph']\").click(); return true;");
    await until(() => has(s, "[data-graph]"), "the graph did not open");
    await shot("tl-fx");
  });

  test("in the graph a key's menu sets its kind; a preset saved from a row's menu is applied from the clip menu", async () => {
    const s = program.session;
    const clip = (await tl(s)).clips.find((c) => c.trackId === v1);
    const centreOf = (css) => s.executeScript(`const r = document.querySelector(${JSON.stringify(css)})?.getBoundingClientRect(); return r ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) } : null;`);
    const clickItem = (text) => s.executeScript("const b = [...document.querySelectorAll(\"[data-tl-menu='keys'] [role^=menuitem]\")].find((x) => x.textContent.includes(arguments[0])); b?.click(); return !!b;", text);
    const k = await until(() => centreOf("[data-graph] .qn-graph-key"), "the graph shows no key");
    // On the graph itself: a small timeline panel can leave the key under its edge.
    assert.ok(await contextMenuOn(s, "[data-graph] svg", k));
    await until(() => has(s, "[data-tl-menu='keys']"), "the key menu did not open on the graph key");
    await shot("tl-graph-keymenu");
    assert.ok(await clickItem("Удержание"));
    await until(async () => Object.values((await tl(s)).clips.find((x) => x.id === clip.id).kf ?? {}).some((l) => l.some((key) => key.ki === "hold")), "the key did not become a hold key");
    assert.ok(await contextMenuOn(s, `[data-prop-row='${clip.id}:xy'] .qn-fx__plabel`));
    await until(() => has(s, "[data-tl-menu='keys']"), "the row's key menu did not open");
    assert.ok(await clickItem("Сохранить как пресет анимации"));
    await until(() => has(s, "[data-tl-menu='keys'] input:focus"), "the preset's name field did not take the focus");
    await s.actions().sendKeys(Key.ENTER).perform();
    const presets = () => pageValue(s, "return (window.__qnTest.store.getState().data.settings.keyPresets ?? []).map((p) => p.id);");
    const [id] = await until(async () => ((await presets()).length === 1 ? presets() : null), "the preset was not saved");
    assert.ok(await contextMenuOn(s, `[data-layer-row='${clip.id}'] [data-fold]`));
    await until(() => has(s, "[data-tl-menu='clip'] [data-tl-item='presets']"), "the clip menu offers no animation preset");
    await s.executeScript("document.querySelector(\"[data-tl-item='presets']\").click(); return true;");
    await until(() => has(s, `[data-tl-item='preset:${id}']`), "the preset submenu does not list the preset");
    await shot("tl-clip-presets");
    await s.executeScript(`document.querySelector("[data-tl-item='preset:${id}']").click(); return true;`);
    await until(async () => ((await tl(s)).clips.find((x) => x.id === clip.id).kfPre ?? []).length === 1, "the preset was not applied");
  });

  test("files dropped from the system: an SVG drawing becomes shape layers, the video and the still after it are imported and placed, the still with its poster", async () => {
    const s = program.session;
    if ((await attr(s, "[data-timeline]", "data-mode")) !== "cut") await press(s, Key.TAB);
    await until(() => has(s, "[data-timeline][data-mode='cut']"), "the timeline did not come back to cut mode");
    const svgFile = path.join(scratch, "in", "Эмблема.svg");
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="640" height="360"><circle cx="200" cy="180" r="90" fill="#e04040"/><path d="M360 80 L560 80 L460 280 Z" fill="#4060e0" stroke="white" stroke-width="6"/></svg>';
    const videoFile = path.join(scratch, "in", "dropped.mp4");
    const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", videoFile], { timeout: 120000 });
    assert.equal(made.status, 0, String(made.stderr));
    // Cut mode opens with the video/audio splitter centred: scrolled up to the top zone as a user does, Shift and the wheel.
    const zoneShown = () =>
      s.executeScript(`const lanes = document.querySelector('[data-lanes]'); const zone = document.querySelector("[data-zone='newVideo']")?.getBoundingClientRect();
        const box = lanes.getBoundingClientRect(); if (zone && zone.top >= box.top && zone.bottom <= box.bottom) return true;
        lanes.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, shiftKey: true, deltaY: -400, clientX: box.left + 40, clientY: box.top + 40 })); return false;`);
    await until(zoneShown, "the new-track zone did not scroll into view");
    const stillFile = path.join(scratch, "in", "still.png");
    assert.equal(spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360", "-frames:v", "1", stillFile]).status, 0);
    const before = await tl(s);
    const videoTracks = before.tracks.filter((t) => t.kind === "video").length;
    // The new-video-track zone at 0.5 s: WebKit hands files from the system over as their
    // addresses and as file objects; the drop is the page's own, the import the native one.
    const dropped = await s.executeScript(
      `const [svgPath, svgText, videoPath, stillPath] = arguments;
       const root = document.querySelector('[data-timeline]');
       const lanes = document.querySelector('[data-lanes]').getBoundingClientRect();
       const zone = document.querySelector("[data-zone='newVideo']")?.getBoundingClientRect();
       if (!zone || zone.top < lanes.top || zone.bottom > lanes.bottom) return "the new-track zone is out of view";
       const x = Math.round(lanes.left + 0.5 * Number(root.dataset.zoom) - Number(root.dataset.scrollX));
       const y = Math.round(zone.top + zone.height / 2);
       const dt = new DataTransfer();
       dt.setData("text/uri-list", [svgPath, videoPath, stillPath].map((p) => "file://" + encodeURI(p)).join(String.fromCharCode(13, 10)));
       dt.items.add(new File([svgText], svgPath.split("/").pop(), { type: "image/svg+xml" }));
       const el = document.elementFromPoint(x, y);
       const drag = (type) => {
         const e = new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: dt });
         // Where the constructor leaves the transfer out, it is set on the event as the view sets it.
         if (e.dataTransfer !== dt) Object.defineProperty(e, "dataTransfer", { value: dt });
         return e;
       };
       for (const type of ["dragenter", "dragover", "drop"]) el.dispatchEvent(drag(type));
       return "dropped";`,
      svgFile,
      svg,
      videoFile,
      stillFile,
    );
    assert.equal(dropped, "dropped");
    const project = await until(async () => {
      const p = await pageValue(s, "return window.__qnTest.editor.project();");
      return p.timelines.some((c) => c.name === "Эмблема") ? p : null;
    }, "the drawing made no composition");
    const inner = project.timelines.find((c) => c.name === "Эмблема");
    assert.deepEqual(inner.clips.map((c) => [c.gen?.type, c.gen?.kind]), [["shape", "ellipse"], ["shape", "path"]]);
    assert.equal(inner.clips[1].gen.fill.color, "#4060e0");
    assert.equal(inner.clips[1].gen.stroke.color, "#ffffff");
    const placed = await until(async () => {
      const t = await tl(s);
      const video = t.sources.find((x) => x.kind === "media" && x.name.startsWith("dropped"));
      return video && t.clips.some((c) => c.sourceId === video.id) ? { t, video } : null;
    }, "the dropped video was not imported and placed", 120000);
    const { t, video } = placed;
    const tracks = t.tracks.filter((x) => x.kind === "video");
    assert.equal(tracks.length, videoTracks + 1, "the zone made one new video track");
    const nested = t.clips.find((c) => t.sources.find((x) => x.id === c.sourceId)?.compId === inner.id);
    const clip = t.clips.find((c) => c.sourceId === video.id && c.trackId === tracks[tracks.length - 1].id);
    assert.equal(nested.trackId, tracks[tracks.length - 1].id);
    // The pointer's pixel, rounded to a frame.
    assert.ok(Math.abs(nested.at - 0.5) < 0.1 && Math.abs(nested.at * 25 - Math.round(nested.at * 25)) < 1e-6, `the drawing starts at ${nested.at}`);
    assert.ok(clip, "the video lies on the new track");
    assert.ok(Math.abs(clip.at - (nested.at + nested.out - nested.in)) < 1e-6, "the video starts where the drawing ends");
    assert.ok(t.clips.some((c) => c.linkId && c.linkId === clip.linkId && c.id !== clip.id), "the video's sound came along");
    await until(() => has(s, `[data-clip-id='${nested.id}']`), "the drawing's clip is not drawn");
    // The still after the video shows its poster, taken by the encoder tool.
    const still = await until(async () => {
      const now = await tl(s);
      const src = now.sources.find((x) => x.name.startsWith("still"));
      return src && now.clips.find((c) => c.sourceId === src.id);
    }, "the dropped still was not placed", 120000);
    assert.ok(Math.abs(still.at - (clip.at + clip.out - clip.in)) < 1e-6, "the still starts where the video ends");
    // Fitted, so that the still is in view whatever the zoom was.
    await chord(s, Key.SHIFT, "z");
    await until(() => s.executeScript(`return getComputedStyle(document.querySelector("[data-clip-id='${still.id}'] [data-poster]") ?? document.body).backgroundImage.includes("url(");`), "the still shows no poster", 60000);
    await pageValue(s, `window.__qnTest.editor.setTime(${nested.at + 1}); return true;`);
    await shot("tl-drop-files");
  });
});
