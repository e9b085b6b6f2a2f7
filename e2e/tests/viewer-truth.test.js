// The viewer against the files, in the real window with clips made by
// ffmpeg: a 1080p H.264 clip whose grey changes each second on V1, a title
// on V2 from 2 s lasting 5 s, a VP9 clip covering the frame on V3, and a
// still pattern blurred by 8 px at the end. Pixels are read off the screen
// (x11grab), as a user sees them. While playing, each grab is held to what
// the page says it shows: V1's file at the frames its element presented
// (requestVideoFrameCallback's media time), or the covering clip while the
// playhead is inside it. Paused, the viewer is held to the frames the export
// wrote at the same times. How far behind the playhead the pictures run is a
// figure of the viewer benchmark.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { painted, pageValue, screenshot, storageWith, stretched } from "../lib/session.js";
import { until as poll, xdotool } from "../lib/x11.js";
import { ffmpeg, fileFrame, fileFrames, grabViewer, keepPicture, meanOf } from "../lib/frames.js";
import { commitActive, editorDoc, has, click, startWithSources } from "../lib/editor.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-viewer-truth-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 120000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const input = path.join(scratch, "in");
const shots = process.env.QN_SHOTS ?? "";
const W = 1920;
const H = 1080;
const files = { steps: path.join(input, "steps.mp4"), cover: path.join(input, "cover.webm"), pattern: path.join(input, "pattern.mp4") };
// The export covers the paused frames and the blur (from 4.96 s to 9 s): a work area, not the whole composition.
const EXPORT = { a: 4.8, b: 9.2 };
// The covering clip on V3.
const COVER = { at: 2.32, end: 4.92 };
// Grabs are scaled to this size, and compared in a corner the title does not reach.
const [GW, GH] = [192, 108];
const CORNER = [0.05, 0.05, 0.15, 0.15];

/** Keeps an rgb24 picture as a PNG beside the screenshots, to look at. */
const keep = (px, w, h, name) => keepPicture(shots, `viewer-truth-${name}`, px, w, h);

const track = (id, name) => ({ id, kind: "video", name, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });

/** The width in pixels over which a row rises from 10 % to 90 % of the step across [x0, x1) (fractions of w). */
function edgeWidth(px, w, h, row, [x0, x1]) {
  const y = Math.round(row * h);
  const vals = [];
  for (let x = Math.round(x0 * w); x < Math.round(x1 * w); x++) vals.push((px[(y * w + x) * 3] + px[(y * w + x) * 3 + 1] + px[(y * w + x) * 3 + 2]) / 3);
  const lo = Math.min(...vals), hi = Math.max(...vals);
  return vals.filter((v) => v > lo + 0.1 * (hi - lo) && v < lo + 0.9 * (hi - lo)).length;
}

/**
 * Page script: what each clip element of the viewer holds, for failure messages: its file, state and time, and the
 * frames it presented (counted by its frame callback from the time it was first seen).
 */
const ELEMENTS = `(() => {
      const S = (window.__qnTruth ??= (() => {
        const seen = new WeakMap();
        const watch = () => {
          for (const v of document.querySelectorAll("[data-viewer] video[data-clip-video]")) {
            if (seen.has(v)) continue;
            const r = { frames: 0, media: null, at: null, born: performance.now(), shown: [] };
            seen.set(v, r);
            const tick = (now, m) => {
              r.frames += 1;
              r.media = m.mediaTime;
              r.at = performance.now();
              // The frames it presented of the last few seconds: [media time, page time it was due on the screen].
              r.shown.push([Number(m.mediaTime.toFixed(3)), Math.round(m.expectedDisplayTime)]);
              if (r.shown.length > 60) r.shown.shift();
              v.requestVideoFrameCallback(tick);
            };
            v.requestVideoFrameCallback(tick);
          }
          requestAnimationFrame(watch);
        };
        watch();
        return { seen };
      })());
      const now = performance.now();
      return Object.fromEntries([...document.querySelectorAll("[data-viewer] video[data-clip-video]")].map((v) => {
        const r = S.seen.get(v) ?? {};
        const layer = v.closest("[data-layer]");
        return [v.dataset.clipVideo, { plays: v.dataset.plays, ready: v.readyState, t: Number(v.currentTime.toFixed(3)), paused: v.paused, seeking: v.seeking,
          warm: layer?.dataset.warm !== undefined, frames: r.frames ?? null, media: r.media ?? null, sinceFrameMs: r.at ? Math.round(now - r.at) : null,
          ageMs: r.born ? Math.round(now - r.born) : null, poster: !!layer?.querySelector("img[data-poster]"), copy: layer?.querySelector("canvas[data-still-over]")?.hidden === false,
          under: layer?.querySelector("canvas[data-still-over]")?.dataset.under !== undefined, frameAt: r.at ?? null, shown: r.shown ?? [], now: Math.round(now) }];
      }));
    })()`;

describe("the viewer shows what the export writes", { timeout: 1500000 }, () => {
  const store = storageWith(path.join(scratch, "store"), editorDoc(work));
  const exportDir = path.join(store.root, "files", "_export");
  let program;
  let s;
  let win;
  let exported;
  let steps;
  let red;
  /** The export's frame at composition time t. */
  const exportFrame = (t, w, h) => fileFrame(exported, Number((t - EXPORT.a).toFixed(3)), w, h);

  /** The viewer's frame off the screen, scaled to w × h, with the shown time read just before and after. */
  async function viewerFrame(w, h) {
    const f = await grabViewer(s, win, w, h);
    // The elements read with the time after the grab: one more call would make the grabs of a loaded machine rarer still.
    const after = await s.executeScript(`return { t: Number(document.querySelector('[data-shown-time]')?.dataset.shownTime ?? NaN), at: performance.now(), elements: ${ELEMENTS} };`);
    return { px: f.px, t0: f.t, t1: Number(after.t), p0: f.at, p1: after.at, elements: after.elements, shownPx: f.shownPx };
  }
  const elements = () => s.executeScript(`return ${ELEMENTS};`);
  const playing = () => s.executeScript("return document.querySelector('[data-transport]')?.dataset.playing === '1';");
  /** A key as the user presses it, through the X server, with nothing of the page focused. */
  const press = async (key) => {
    await s.executeScript("document.activeElement?.blur?.(); return true;");
    xdotool("key", "--clearmodifiers", key);
  };
  const setTime = (t) => pageValue(s, `window.__qnTest.editor.setTime(${t}); return true;`);
  const near = (a, b, tol) => a.every((v, i) => Math.abs(v - b[i]) <= tol);

  before(async () => {
    mkdirSync(work, { recursive: true });
    mkdirSync(input, { recursive: true });
    // Each picture is one grey or a few bars: drawn small and repeated up to full size, the same file as drawn
    // at full size, where geq takes tens of seconds of two loaded cores.
    ffmpeg(["-f", "lavfi", "-i", `color=c=black:s=16x16:r=25:d=8,geq=lum='30+50*mod(floor(T),4)':cb=128:cr=128,scale=${W}:${H}:flags=neighbor,setsar=1`, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50", files.steps]);
    ffmpeg(["-f", "lavfi", "-i", `color=c=0xc01818:s=${W}x${H}:r=25:d=4`, "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M", "-pix_fmt", "yuv420p", files.cover]);
    // Wide vertical bars: sharp edges the blur spreads.
    ffmpeg(["-f", "lavfi", "-i", `color=c=black:s=8x8:r=25:d=2,geq=lum='if(lt(mod(X,2),1),230,30)':cb=128:cr=128,scale=${W}:${H}:flags=neighbor,setsar=1`, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p", "-qp", "0", files.pattern]);
    let src;
    ({ program, s, win, src } = await startWithSources(store, Object.values(files), until));
    const clips = [
      { id: "steps", trackId: "v1", sourceId: src("steps"), at: 0, in: 0, out: 8, z: 0 },
      { id: "pattern", trackId: "v1", sourceId: src("pattern"), at: 8, in: 0, out: 2, z: 0, effects: [{ id: "b8", type: "blur", sigma: 8, on: true }] },
      { id: "title", trackId: "v2", at: 2, in: 0, out: 5, z: 0, gen: { type: "text", text: "████", size: 300, color: "#20e020", align: "center", weight: 700, lineHeight: 1.2 } },
      { id: "cover", trackId: "v3", sourceId: src("cover"), at: COVER.at, in: 0, out: COVER.end - COVER.at, z: 0 },
    ];
    await commitActive(s, { w: W, h: H, fps: 25, tracks: [track("v1", "V1"), track("v2", "V2"), track("v3", "V3")], clips, range: EXPORT });
    await until(() => has(s, "[data-layer='steps']"), "the clips are not drawn");
    // The export of the work area, through its dialog.
    await s.actions().keyDown(Key.CONTROL).sendKeys("m").keyUp(Key.CONTROL).perform();
    await until(() => has(s, "[data-deliver='idle']"), "Mod+M did not open the export dialog");
    await until(async () => (await s.executeScript("return document.querySelector('[data-deliver-start]')?.disabled;")) === false, "the start button stayed disabled");
    await click(s, "[data-deliver-start]");
    await until(() => has(s, "[data-deliver='done']"), "the export did not finish", 900000);
    exported = await s.executeScript("return document.querySelector('[data-deliver-path]').getAttribute('data-deliver-path');");
    assert.ok(exported.startsWith(exportDir), exported);
    await click(s, "[data-deliver-close]");
    await until(async () => !(await has(s, "[data-deliver]")), "the dialog did not close");
    await commitActive(s, { range: null });
    // The files' own pictures in the corner: V1's every frame, and the covering clip's colour.
    steps = fileFrames(files.steps, 8, GW, GH).map((px) => meanOf(px, GW, GH, CORNER).map(Math.round));
    red = meanOf(fileFrames(files.cover, 1, GW, GH)[0], GW, GH, CORNER).map(Math.round);
  });
  after(async () => program?.stop());

  /**
   * What a grab made while playing shows, judged by what the page reported around it: while the playhead stood
   * inside the covering clip (two frames in from either end), its colour; while it stood clear of it, V1's file at
   * one of the frames its element presented from the last one due on the screen before the grab (two earlier for
   * the compositor's slack) to the last one due by the read after it, none later than the playhead. Grabs across
   * the covering clip's ends, and grabs before the element presented a frame of this play, are not judged.
   */
  function judge(f, began) {
    const viewer = meanOf(f.px, GW, GH, CORNER).map(Math.round);
    const base = { t0: Number(f.t0.toFixed(2)), t1: Number(f.t1.toFixed(2)), viewer };
    if (f.t0 >= COVER.at + 0.08 && f.t1 <= COVER.end - 0.08) {
      // Held to its colour once its element had presented a frame of this play before the grab began: a
      // clip that waited hidden would still miss it, but a grab racing the element's first frame is not judged.
      const presentedBefore = (f.elements.cover?.shown ?? []).some(([, at]) => at >= began && at <= f.p0);
      if (!presentedBefore) return { ...base, judged: null, coverNotYet: true };
      return { ...base, judged: "cover", ok: near(viewer, red, 40) };
    }
    if (f.t1 > COVER.at - 0.08 && f.t0 < COVER.end + 0.08) return { ...base, judged: null };
    // The frames of this play: from the one on the screen as it began.
    const all = f.elements.steps?.shown ?? [];
    const first = all.findLastIndex(([, at]) => at <= began);
    const play = all.slice(Math.max(0, first));
    const due = play.findLastIndex(([, at]) => at <= f.p0);
    if (due < 0) return { ...base, judged: null, presented: play.slice(0, 3) };
    const candidates = [...play.slice(Math.max(0, due - 2), due + 1), ...play.slice(due + 1).filter(([, at]) => at <= f.p1)].map(([m]) => m);
    const matches = candidates.filter((m) => [-1, 0, 1].some((d) => steps[Math.round(m * 25) + d] && near(viewer, steps[Math.round(m * 25) + d], 25)));
    const ahead = matches.length > 0 && Math.min(...matches) > f.t1 + 0.08;
    return { ...base, judged: "V1", candidates, matches, ok: matches.length > 0 && !ahead, ahead };
  }

  /**
   * Plays from `from` (after the paused frame there is on the screen, as a user sees it) until 7.9 s, grabbing
   * the viewer off the screen and judging each grab (see judge); answers the media times V1's element presented.
   */
  async function playAndSample(from, seen, clocks) {
    await setTime(from);
    await elements();
    let got = null;
    const stepsState = async () => ({
      ...(await s.executeScript(`const v = document.querySelector("[data-clip-video='steps']");
      return v && { loading: v.dataset.loading ?? null, fail: v.dataset.playFail ?? null, pending: v.dataset.pendingSeek ?? null,
        colour: window.__qnTest.editor.viewer.colourAt(100, 100), layers: [...document.querySelectorAll("[data-viewer] [data-layer]")].map((e) => e.dataset.layer + (e.dataset.warm !== undefined ? ":warm" : "")) };`)),
      elements: await elements(),
    });
    const want = steps[Math.round(from * 25)];
    const paused = await until(async () => near((got = meanOf((await viewerFrame(GW, GH)).px, GW, GH, CORNER).map(Math.round)), want, 20), "the paused frame", 60000).then(() => true, () => false);
    assert.ok(paused, `the paused frame at ${from} s did not show: ${JSON.stringify(got)} for ${JSON.stringify(want)}, its element ${JSON.stringify(await stepsState())}`);
    await press("space");
    await until(() => playing(), "Space did not start playing", stretched(60000));
    const began = await s.executeScript("return performance.now();");
    const presented = new Set();
    const deadline = Date.now() + stretched(120000);
    while (Date.now() < deadline) {
      const f = await viewerFrame(GW, GH);
      for (const [m] of f.elements.steps?.shown ?? []) presented.add(m);
      if (f.t1 >= f.t0 && f.t1 - f.t0 < 1.5 && f.t0 > from + 0.1 && f.t1 < 7.9) {
        const sample = { from, ...judge(f, began), elements: f.elements };
        seen.push(sample);
        keep(f.px, GW, GH, `play-${from}-${seen.length}-${sample.t0}`);
      }
      // The transport and the large time code over the timeline, read in one go.
      const times = await s.executeScript(`const tc = document.querySelector('[data-big-tc]')?.textContent ?? '';
        const m = /(\\d+):(\\d+):(\\d+)[:;](\\d+)/.exec(tc);
        return { transport: Number(document.querySelector('[data-shown-time]').dataset.shownTime), big: m ? +m[1] * 3600 + +m[2] * 60 + +m[3] + +m[4] / 25 : null };`);
      clocks.push(times);
      if (seen.length === 2) await screenshot(shots, `viewer-truth-playing-from-${from}`);
      if (f.t1 >= 7.9 || !(await playing())) break;
    }
    if (await playing()) await press("space");
    await until(async () => !(await playing()), "Space did not stop playing", stretched(60000));
    return [...presented].filter((m) => m >= from - 0.04);
  }
  const inCover = (x) => x.judged === "cover";
  const onV1 = (x) => x.judged === "V1";
  const wrong = (seen) =>
    seen
      .filter((x) => x.judged && !x.ok)
      .map(({ elements, ...x }) => ({ ...x, steps: elements.steps && { ...elements.steps, shown: elements.steps.shown.slice(-10) }, cover: elements.cover }));
  /** V1's element moved on through the play: it presented frame after frame past where the play began. How far
   *  it got in the play's seconds depends on the machine's load; that figure is the viewer benchmark's. */
  const movedOn = (presented, from) => new Set(presented.filter((t) => t > from)).size >= 3;

  // What the plays from the start sampled, for the cases below.
  const fromStart = [];
  const presentedFromStart = [];
  test("while playing from the start, the time displays agree", async () => {
    const clocks = [];
    // A loaded machine grabs the screen seldom: played again until enough grabs were judged on either layer.
    for (let round = 0; round < 4 && (round === 0 || fromStart.filter(inCover).length < 2 || fromStart.filter(onV1).length < 3); round++)
      presentedFromStart.push(await playAndSample(0, fromStart, clocks));
    console.log(`# samples from 0 s: ${JSON.stringify(fromStart)}`);
    console.log(`# time displays: ${JSON.stringify(clocks)}`);
    const moving = clocks.filter((c) => c.transport > 0.2 && c.transport < 7.8);
    assert.ok(moving.length >= 3 && moving.every((c) => c.big !== null && Math.abs(c.big - c.transport) < 0.1), `the time displays disagree: ${JSON.stringify(clocks)}`);
  });

  // The VP9 clip on V3 covers the frame from 2.32 s to 4.92 s: each grab that falls wholly inside shows its colour.
  // Its element starts late on two loaded cores; it is given time to start, and a correcting seek after that keeps
  // a copy of its picture under it. The first grab after its start is the one a clip that waited hidden missed: its
  // picture reached the screen only after its page state was right.
  test("while playing from the start, the covering clip is on the screen from its start", () => {
    const under = fromStart.filter(inCover);
    const first = under.sort((a, b) => a.t0 - b.t0)[0];
    console.log(`# covering clip: ${under.length} grabs inside it, ${under.filter((x) => x.ok).length} of its colour; the earliest grab after its start ${JSON.stringify(first && { t0: first.t0, t1: first.t1, viewer: first.viewer })}`);
    assert.ok(under.length >= 2, `too few grabs inside the covering clip: ${JSON.stringify(fromStart)}`);
    assert.deepEqual(wrong(under), [], `grabs inside the covering clip without its colour ${JSON.stringify(red)}`);
  });

  // V1's 1080p element shows only a few frames a second on two loaded cores, behind the playhead: each grab is held
  // to the frames it says it presented around it, and the element to moving on through the play.
  test("while playing from the start, every sampled frame of V1 is its file's frame at the time its element presents", () => {
    assert.ok(fromStart.filter(onV1).length >= 3, `too few grabs of V1 were judged: ${JSON.stringify(fromStart)}`);
    assert.deepEqual(wrong(fromStart.filter(onV1)), [], "frames whose colour differs from the file's at the frames presented");
    for (const presented of presentedFromStart) assert.ok(movedOn(presented, 0), `V1's element did not move on while playing: ${JSON.stringify(presented)}`);
  });

  // After a play that ended at 7.9 s: starting again from 2 s must keep the paused frame's elements (and the
  // covering clip's warm one), not draw one frame at the time the last play ended.
  test("while playing from a paused frame just before the covering clip, every sampled frame shows the file's layers", async () => {
    const seen = [];
    const presented = await playAndSample(2, seen, []);
    console.log(`# samples from 2 s: ${JSON.stringify(seen)}`);
    assert.ok(seen.some((x) => x.judged), `no grab was judged: ${JSON.stringify(seen)}`);
    assert.deepEqual(wrong(seen), [], "frames whose colour differs from the file's");
    assert.ok(movedOn(presented, 2), `V1's element did not move on while playing: ${JSON.stringify(presented)}`);
  });

  test("paused at 5 s and at clips' last frames, the viewer shows the exported frame", async () => {
    const w = 192, h = 108;
    // The steps alone in a corner, and the middle where the title is; a grey step is 50 levels, the title green.
    const boxes = { corner: [0.05, 0.05, 0.15, 0.15], middle: [0.35, 0.4, 0.3, 0.2] };
    await elements();
    for (const [t, what] of [[5, "the steps' first frame of 5 s under the title"], [6.96, "the title's last frame"], [7, "the title's end"], [7.96, "the steps' last frame"], [4.96, "the steps' last frame of 4 s"]]) {
      const asked = Date.now();
      const askedInPage = await s.executeScript("return performance.now();");
      await setTime(t);
      const want = exportFrame(t, w, h);
      let last = null;
      let px = null;
      const shown = await until(async () => {
        const f = await viewerFrame(w, h);
        px = f.px;
        last = Object.fromEntries(Object.entries(boxes).map(([k, b]) => [k, { viewer: meanOf(f.px, w, h, b).map(Math.round), file: meanOf(want, w, h, b).map(Math.round) }]));
        return Object.values(last).every((x) => near(x.viewer, x.file, 20));
      }, "the frame", 60000).then(() => true, () => false);
      keep(px, w, h, `paused-${t}-viewer`);
      keep(want, w, h, `paused-${t}-file`);
      assert.ok(shown, `at ${t} s (${what}) the viewer did not come to the file's frame: ${JSON.stringify(last)}, its elements ${JSON.stringify(await elements())}`);
      const steps = (await elements()).steps;
      const presented = steps && Math.abs(steps.media - t) < 0.02 ? Math.round(steps.frameAt - askedInPage) : null;
      console.log(`# paused at ${t} s (${what}): the element (its ${steps?.plays}) presented the frame ${presented} ms after the playhead was set (in the page), the file's frame seen on the screen after ${Date.now() - asked} ms`);
    }
    await screenshot(shots, "viewer-truth-paused");
  });

  test("a blur of 8 px spreads an edge by the same share of the frame as in the file, at any viewer size", async () => {
    await setTime(9);
    const span = [0.2, 0.3]; // across the bars' edge at x = 480 of 1920
    const widths = [];
    for (const size of ["docked", "cinema"]) {
      if (size === "cinema") {
        await click(s, "[data-cinema-open]");
        await until(() => has(s, "[data-viewer][data-cinema]"), "the cinema mode did not open");
      }
      let last = null;
      await until(async () => {
        await painted(s);
        const probe = await viewerFrame(16, 9);
        const w = Math.round(probe.shownPx), h = Math.round((w * 9) / 16);
        const f = await viewerFrame(w, h);
        const file = exportFrame(9, w, h);
        last = { size, shownPx: w, viewer: edgeWidth(f.px, w, h, 0.5, span), file: edgeWidth(file, w, h, 0.5, span) };
        keep(f.px, w, h, `blur-${size}-viewer`);
        keep(file, w, h, `blur-${size}-file`);
        return Math.abs(last.viewer - last.file) <= Math.max(1.5, 0.25 * last.file);
      }, "the blur", 60000).catch(() => null);
      await screenshot(shots, `viewer-truth-blur-${size}`);
      widths.push(last);
    }
    await press("Escape");
    console.log(`# blur edge widths (10-90 %, px at the shown size): ${JSON.stringify(widths)}`);
    for (const x of widths) assert.ok(x.file >= 2, `the file's blur is not seen: ${JSON.stringify(x)}`);
    for (const x of widths) assert.ok(Math.abs(x.viewer - x.file) <= Math.max(1.5, 0.25 * x.file), `the viewer's blur differs from the file's: ${JSON.stringify(widths)}`);
  });
});
