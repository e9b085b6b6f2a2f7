// The editor's viewer on the GPU path in the real window, with the render
// engine allowed on the software adapter: a paused frame of a fitted
// 960 × 540 picture, a title, a 90° rotated shape and a luma track matte
// drawn by the engine with every layer on route "gpu", equal within one level
// to the frame ffmpeg_export writes; a layer whose effect stays on the page
// sends that frame back with "fx-legacy: …"; a lost engine during playback
// does the same with "device-lost"; with the webcodecs switch the decoder
// pool serves a playing H.264 clip and its page element stops loading, a VP9
// clip is shown from the view proxy the pool has built for it, and the GPU
// export's frames of the same composition equal ffmpeg_export's.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { exportThroughDialog } from "../lib/deliver.js";
import { pageValue, painted, screenshot, storageWith, stretched, suiteProgram, waitForBridge } from "../lib/session.js";
import { engineSwitches } from "../lib/editor.js";
import { until as poll } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-editor-gpu-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 120000) => poll(check, what, timeoutMs);
const work = path.join(scratch, "work");
const stillFile = path.join(scratch, "in", "still.png");
const clipFile = path.join(scratch, "in", "clip.mp4");
const vp9File = path.join(scratch, "in", "vp9.webm");
const semiFile = path.join(scratch, "in", "semi.png");
const shots = process.env.QN_SHOTS ?? "";
// The checks hold at any size: the composition is small, as are its layers.
const [W, H] = [640, 360];

const GPU = { enabled: true, render: true, montage: true };
const doc = {
  schemaVersion: 19,
  tasks: [{ id: "k1", title: "Монтаж", status: "todo", originalPath: work, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] }],
  notes: [],
  media: [],
  settings: { wizardDone: true, features: { gpuEngine: GPU } },
  workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
};

function ffmpeg(args) {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout: 180000, maxBuffer: 1 << 28 });
  assert.equal(made.status, 0, String(made.stderr));
  return made.stdout;
}
const shot = (name) => screenshot(shots, name);

const track = (id, name) => ({ id, kind: "video", name, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });
const TRACKS = [track("v1", "Видео 1"), track("v2", "Видео 2"), track("v3", "Видео 3"), track("v4", "Видео 4")];
const comp = (id, name, clips, extra = {}) => ({
  id, name, fps: 25, w: W, h: H, snap: true, folderId: null, cref: null, master: 1, durMode: "auto", durSec: 0, bg: "#102030",
  tracks: TRACKS, clips, transitions: [], adjust: [], guides: [], markers: [], groups: null, range: null, shutterAngle: 180, shutterPhase: -90, ...extra,
});
const text = (id, trackId, words, extra = {}) => ({ id, trackId, at: 0, in: 0, out: 4, z: 0, gen: { type: "text", text: words, size: 60, color: "#ffffff", font: "Golos Text Variable", align: "center", weight: 700, lineHeight: 1.2 }, ...extra });
const shape = (id, trackId, color, extra = {}) => ({ id, trackId, at: 0, in: 0, out: 4, z: 0, gen: { type: "shape", kind: "rect", w: 180, h: 60, fill: { color, opacity: 1 }, stroke: { color: "#000000", width: 0, opacity: 1 } }, ...extra });

// Where the luma-matted shape K lies in the frame (180 × 60 at +100, +60), with a margin, and how far it may
// differ. The matte takes the encoder's conversion and premultiply exactly, and the GPU export's frames equal
// ffmpeg_export's there; the viewer's title edges under the matte land up to two levels apart (measured at
// 1280 × 720: 6 channels over one level, at most 2).
const MATTE_LEVELS = 2;
const MATTED_BOX = [W / 2 + 100 - 95, H / 2 + 60 - 35, W / 2 + 100 + 95, H / 2 + 60 + 35];

// A picture of every alpha (columns) of four colours (rows), colours kept where it is transparent.
const SEMI_COLOURS = [[255, 255, 255], [48, 208, 255], [200, 100, 7], [1, 128, 254]];
const SEMI_RGBA = Buffer.from(SEMI_COLOURS.flatMap((c) => Array.from({ length: 256 }, (_, a) => [...c, a]).flat()));

/** How many bytes differ from the picture's file, and by how much at most. */
function offFile(b64) {
  const got = Buffer.from(b64, "base64");
  let n = 0;
  let max = 0;
  SEMI_RGBA.forEach((v, i) => {
    const d = Math.abs(v - (got[i] ?? -256));
    if (d) n++;
    max = Math.max(max, d);
  });
  return { n, max, length: got.length };
}

/** The engine's frame in the viewer's canvas, read as RGBA at composition size. */
const READ_CANVAS = `
  const c = document.querySelector("[data-gpu-frame='montage']");
  if (!c) return null;
  const t = Object.assign(document.createElement("canvas"), { width: c.width, height: c.height });
  const g = t.getContext("2d");
  g.drawImage(c, 0, 0);
  const bytes = g.getImageData(0, 0, c.width, c.height).data;
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return { w: c.width, h: c.height, b64: btoa(s) };`;

/** Channels further apart than the tolerance, outside the box when one is given (and the largest difference inside it). */
function diffOf(a, b, tolerance, box = null) {
  if (a.length !== b.length) return { over: -1, first: `length ${a.length} vs ${b.length}` };
  let over = 0;
  let first = null;
  let inside = 0;
  let insideMax = 0;
  let firstInside = null;
  for (let i = 0; i < a.length; i++) {
    const d = Math.abs(a[i] - b[i]);
    const [x, y] = [Math.floor(i / 4) % W, Math.floor(i / 4 / W)];
    if (box && x >= box[0] && x < box[2] && y >= box[1] && y < box[3]) {
      if (d > tolerance && inside++ === 0) firstInside = `pixel ${x},${y} channel ${i % 4}: ${a[i]} vs ${b[i]}`;
      insideMax = Math.max(insideMax, d);
      continue;
    }
    if (d <= tolerance) continue;
    over++;
    if (first === null) first = `pixel ${x},${y} channel ${i % 4}: ${a[i]} vs ${b[i]}`;
  }
  return { over, first, inside, insideMax, firstInside };
}

describe("editor viewer on the GPU path", { timeout: stretched(900000) }, () => {
  const store = storageWith(path.join(scratch, "store"), doc);
  let program;
  let session;
  const project = () => pageValue(session, "return window.__qnTest.editor.project();");
  const has = (css) => session.executeScript(`return !!document.querySelector(${JSON.stringify(css)});`);
  const attr = (css, name) => session.executeScript(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null;`);
  const state = () => pageValue(session, "return window.__qnTest.editor.viewer.rendererState().montage;");
  const setTime = (t) => pageValue(session, `window.__qnTest.editor.setTime(${t}); return true;`);
  const commit = async (mutate) => {
    const p = await project();
    assert.equal(await pageValue(session, "return window.__qnTest.editor.commitProject(arguments[0]);", mutate(p)), true);
  };
  const activate = (id) => pageValue(session, "return window.__qnTest.editor.run('openComposition', arguments[0]);", id);
  const press = async (key) => {
    await session.executeScript("document.activeElement?.blur?.(); document.body.focus(); return true;");
    await session.actions().sendKeys(key).perform();
  };
  const gpuLayers = async () => {
    const st = await state();
    return st.active === "gpu" ? await attr("[data-gpu-frame='montage']", "data-gpu-layers") : null;
  };
  const switches = (patch) => engineSwitches(session, patch);
  let still;
  let video;

  before(async () => {
    mkdirSync(work, { recursive: true });
    mkdirSync(path.dirname(stillFile), { recursive: true });
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=960x540:rate=1", "-frames:v", "1", stillFile]);
    ffmpeg(["-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=25`, "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-movflags", "+faststart", clipFile]);
    writeFileSync(path.join(scratch, "semi.rgba"), SEMI_RGBA);
    ffmpeg(["-f", "rawvideo", "-pix_fmt", "rgba", "-s", "256x4", "-i", path.join(scratch, "semi.rgba"), "-pix_fmt", "rgba", semiFile]);
    program = await suiteProgram({ env: store.env });
    session = program.session;
    await waitForBridge(session);
    // The engine refuses a software adapter unless a test allows it.
    await until(() => session.executeScript("return !!window.__qnTest.engine"), "no engine test hook", 30000);
    const ready = await pageValue(session, "const e = window.__qnTest.engine; e.allowSoftwareAdapter(); return await e.ensureEngine(arguments[0]);", { features: { gpuEngine: GPU } });
    assert.equal(ready.state, "ready", JSON.stringify(ready));
    await until(() => has("[data-editor-no-comp]"), "the empty editor did not show");
    await session.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [stillFile, clipFile, semiFile]);
    const sources = await until(async () => {
      const list = (await project()).sources;
      const s = list.find((x) => x.name.startsWith("still"));
      const v = list.find((x) => x.name.startsWith("clip") && x.duration > 0);
      return s && v ? [s, v] : null;
    }, "the files did not arrive as sources");
    [still, video] = sources;
    // The import records the picture's size (the source list shows it).
    assert.deepEqual([still.kind, still.w, still.h], ["still", 960, 540]);
    await commit((p) => {
      const timelines = [
        comp("c1", "Кадр", [
          { id: "P", trackId: "v1", at: 0, in: 0, out: 4, sourceId: still.id, z: 3 },
          shape("R", "v2", "#ffcc00", { rot: 90, x: -180, y: 0, z: 2 }),
          { ...shape("K", "v3", "#30d0ff", { x: 100, y: 60 }), trkMat: { from: "clip", type: "luma", srcId: "M" }, z: 1 },
          text("M", "v3", "МАТ", { x: 100, y: 60, z: 0 }),
          text("T", "v4", "ГПУ", { y: -110 }),
        ]),
        comp("c2", "Ролик", [{ id: "V", trackId: "v1", at: 0, in: 0, out: 3, sourceId: video.id, z: 0 }]),
      ];
      return { ...p, timelines, openComps: ["c1", "c2"], activeId: "c1" };
    });
    await until(() => has("[data-viewer='c1']"), "the composition's viewer did not show");
  });
  after(async () => program?.stop());

  test("a semi-transparent still reaches the GPU export and the engine with its file's colours", async () => {
    const semi = await until(async () => (await project()).sources.find((x) => x.name.startsWith("semi")), "the picture did not arrive as a source");
    assert.deepEqual([semi.kind, semi.w, semi.h], ["still", 256, 4]);
    const got = await pageValue(session, "return await window.__qnTest.engine.stillBytes(...arguments);", semi.mediaId, semi.w, semi.h);
    // The route it replaces, for the figure: a bitmap decoded with premultiplyAlpha "none" read back through a 2D canvas.
    const before = await session.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const blob = await (await fetch("data:image/png;base64," + arguments[0])).blob();
        const bm = await createImageBitmap(blob, { premultiplyAlpha: "none", colorSpaceConversion: "none" });
        const c = Object.assign(document.createElement("canvas"), { width: bm.width, height: bm.height });
        const g = c.getContext("2d");
        g.drawImage(bm, 0, 0);
        const bytes = g.getImageData(0, 0, bm.width, bm.height).data;
        return btoa(Array.from(bytes, (v) => String.fromCharCode(v)).join(""));
      })().then(done, (e) => done(String(e)));`, readFileSync(semiFile).toString("base64"));
    const [sent, held, old] = [offFile(got.sent), offFile(got.held), offFile(before)];
    console.log(`semi-transparent still of ${SEMI_RGBA.length} bytes: sent ${sent.n} off, held by the engine ${held.n} off; through a 2D canvas ${old.n} off by up to ${old.max}`);
    assert.deepEqual(sent, { n: 0, max: 0, length: SEMI_RGBA.length });
    assert.deepEqual(held, { n: 0, max: 0, length: SEMI_RGBA.length });
  });

  test("a paused frame is drawn by the engine with every layer on the GPU route", async () => {
    await setTime(1);
    const layers = await until(gpuLayers, "the viewer did not take the GPU path", 120000).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await state())}`);
    });
    const routes = Object.fromEntries(layers.split(" ").map((x) => x.split(":")));
    for (const id of ["P", "R", "K", "T"]) assert.equal(routes[id], "gpu", layers);
    await shot("editor-gpu-frame");
  });

  test("the engine's paused frame of a fitted still, a title, a rotated shape and a luma track matte equals the frame ffmpeg_export writes within one level", async () => {
    await setTime(1);
    await until(gpuLayers, "the viewer left the GPU path");
    // The canvas holds the exact frame once no source is pending any more: two reads a drawn frame apart agree.
    let last = null;
    const got = await until(async () => {
      const now = await pageValue(session, READ_CANVAS);
      const same = now && last && now.b64 === last.b64;
      last = now;
      if (!same) await painted(session);
      return same ? now : null;
    }, "no GPU frame to read", 30000).catch(async (e) => {
      const still = await session.executeScript("const l = document.querySelector(\"[data-layer='P']\"); const i = l?.querySelector('img'); return l ? { html: l.outerHTML.slice(0, 300), complete: i?.complete, nw: i?.naturalWidth } : null;");
      throw new Error(`${e.message}: ${JSON.stringify(await state())} ${JSON.stringify(still)}`);
    });
    assert.deepEqual([got.w, got.h], [W, H]);
    const file = await pageValue(session, "return window.__qnTest.editor.exportFrame({ format: 'png' });");
    assert.ok(file, "the frame export wrote nothing");
    const want = new Uint8Array(ffmpeg(["-i", file, "-f", "rawvideo", "-pix_fmt", "rgba", "-"]));
    const mine = new Uint8Array(Buffer.from(got.b64, "base64"));
    if (shots) {
      writeFileSync(path.join(scratch, "gpu.rgba"), mine);
      ffmpeg(["-f", "rawvideo", "-pix_fmt", "rgba", "-s", `${W}x${H}`, "-i", path.join(scratch, "gpu.rgba"), path.join(shots, "editor-gpu-canvas.png")]);
      ffmpeg(["-i", file, path.join(shots, "editor-gpu-export.png")]);
    }
    const d = diffOf(mine, want, 1, MATTED_BOX);
    console.log(`GPU frame against ffmpeg_export: inside the matted layer ${d.inside} channels over one level, at most ${d.insideMax}; first ${d.firstInside}`);
    assert.equal(d.over, 0, `${d.over} channels differ by more than one level; first at ${d.first}`);
    assert.ok(d.insideMax <= MATTE_LEVELS, `the matted layer differs by up to ${d.insideMax} levels`);
  });

  test("a layer whose effect stays on the page sends the frame back with fx-legacy", async () => {
    await commit((p) => ({ ...p, timelines: p.timelines.map((c) => (c.id !== "c1" ? c : { ...c, clips: c.clips.map((k) => (k.id === "R" ? { ...k, effects: [{ id: "fx1", type: "invert", on: true }] } : k)) })) }));
    await setTime(1.2);
    const st = await until(async () => {
      const s = await state();
      return s.want === "gpu" && s.active === "legacy" && /fx-legacy: /.test(s.reason) ? s : null;
    }, "the frame did not fall back for the page effect");
    assert.match(st.reason, /^R: fx-legacy: invert/);
    assert.equal(await has("[data-gpu-frame='montage']"), false);
    await commit((p) => ({ ...p, timelines: p.timelines.map((c) => (c.id !== "c1" ? c : { ...c, clips: c.clips.map((k) => (k.id === "R" ? { ...k, effects: [] } : k)) })) }));
    await setTime(1);
    await until(gpuLayers, "the viewer did not come back to the GPU path");
  });

  test("a lost engine during playback draws the page-element way with device-lost, then comes back", async () => {
    const playing = async () => (await pageValue(session, "return window.__qnTest.editor.viewer.play();")).playing;
    let seen = null;
    // The loss must come while the 4 s composition still plays; a loaded machine can reach its end first.
    for (let attempt = 0; attempt < 3 && !seen; attempt++) {
      if (await playing()) await press(Key.SPACE);
      await setTime(0);
      await until(gpuLayers, "the viewer is not on the GPU path");
      await press(Key.SPACE);
      // On two loaded cores a Space now and then does not reach the page; it is pressed again, once,
      // only while the transport still stands.
      const started = await poll(playing, "not yet", 5000).then(() => true, () => false);
      if (!started && !(await playing())) await press(Key.SPACE);
      await until(playing, "Space did not start playing");
      // The renderer's record is watched in the page: the loss lasts only until the engine heals.
      seen = await pageValue(session, `
        const v = window.__qnTest.editor.viewer;
        if (!v.play().playing) return null;
        window.__qnTest.engine.simulateLoss();
        const deadline = Date.now() + 20000;
        let lost = null;
        while (Date.now() < deadline && !lost && v.play().playing) {
          const s = v.rendererState().montage;
          if (s.reason === "device-lost") lost = s;
          await new Promise((r) => requestAnimationFrame(r));
        }
        return lost;`);
    }
    assert.ok(seen, "the frame never fell back with device-lost");
    assert.deepEqual([seen.want, seen.active], ["gpu", "legacy"]);
    // A loaded machine can play on to the end before the engine heals; every clip has ended there, so the
    // frame is empty on either path and the return is looked for on a frame inside the clips.
    const back = async () => {
      const st = await state();
      if (st.active === "gpu") return true;
      if (st.reason === "empty" && !(await playing())) await setTime(1);
      return false;
    };
    await until(back, "the viewer did not return to the GPU path once the engine healed", stretched(60000)).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await state())}`);
    });
    if (await playing()) await press(Key.SPACE);
    await until(async () => !(await playing()), "Space did not stop playing");
  });

  // Recorded in the page once per animation frame while the clip plays: the frames the pool answered for the layer
  // (their times, and how far one lay past the time it was asked for), whether the viewer stayed on the GPU path,
  // and whether the clip's page element has let go of its file. How far behind the playhead the pool's picture
  // runs is a figure of the viewer benchmark.
  const RECORD_PLAY = `
    const [layer, served0] = arguments;
    const m = window.__qnTest.media;
    const v = window.__qnTest.editor.viewer;
    const r = (window.__poolPlay = { started: false, served: 0, shown: [], ahead: 0, draws: 0, gpu: 0, letGo: false, on: true });
    const tick = () => {
      if (!r.on) return;
      if (v.play().playing) {
        r.started = true;
        r.draws += 1;
        r.gpu += v.rendererState().montage.active === "gpu" ? 1 : 0;
        const last = m.wcLastShown();
        if (last?.layer === layer) {
          if (!r.shown.includes(last.pts)) r.shown.push(last.pts);
          r.ahead = Math.max(r.ahead, last.pts - last.t);
        }
        const el = document.querySelector(\`[data-clip-video='\${layer}']\`);
        r.letGo ||= !!el && !el.getAttribute("src") && el.readyState === 0;
        r.served = m.wcStats().served - served0;
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return true;`;

  test("with the webcodecs switch the decoder pool serves a playing clip and its element stops loading", async (t) => {
    const offer = await pageValue(session, `return typeof VideoDecoder === 'function' && (await VideoDecoder.isConfigSupported({ codec: 'avc1.64001e', codedWidth: ${W}, codedHeight: ${H} })).supported === true;`).catch(() => false);
    if (!offer) return t.skip("this web view decodes no H.264 through WebCodecs");
    // Long enough for the decoder to get ahead of a playhead that starts on a paused frame.
    const longFile = path.join(scratch, "in", "long.mp4");
    ffmpeg(["-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=25`, "-t", "10", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-movflags", "+faststart", longFile]);
    await switches({ webcodecs: true });
    await session.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [longFile]);
    const long = await until(async () => (await project()).sources.find((x) => x.name.startsWith("long") && x.duration > 0) ?? null, "the long clip did not arrive as a source");
    await commit((p) => ({ ...p, timelines: [...p.timelines, comp("c5", "Долгий ролик", [{ id: "L", trackId: "v1", at: 0, in: 0, out: 10, sourceId: long.id, z: 0 }])], openComps: [...p.openComps, "c5"], activeId: "c5" }));
    await until(() => has("[data-viewer='c5']"), "the long clip's viewer did not show");
    await setTime(0);
    const stats = () => pageValue(session, "return window.__qnTest.media.wcStats();");
    await until(async () => (await stats()).materials.some((x) => x.url.endsWith("long.mp4") && x.route === "original" && x.codec?.startsWith("avc1")), "the pool did not read the clip");
    const playing = async () => (await pageValue(session, "return window.__qnTest.editor.viewer.play();")).playing;
    const seen = () => session.executeScript("return window.__poolPlay;");
    await pageValue(session, RECORD_PLAY, "L", (await stats()).served);
    // Played in a loop until the pool has served frames of the clip and its element has let go: a loaded machine
    // can reach the clip's end first.
    await pageValue(session, "window.__qnTest.editor.viewer.setOptions({ loop: true }); return true;");
    await press(Key.SPACE);
    let last = null;
    try {
      await until(playing, "Space did not start playing");
      await until(async () => {
        last = await seen();
        return last.served >= 3 && last.shown.length >= 3 && last.letGo;
      }, "the pool did not serve the playing clip", stretched(120000));
    } catch (e) {
      throw new Error(`${e.message}: ${JSON.stringify(last)}`);
    } finally {
      await session.executeScript("if (window.__poolPlay) window.__poolPlay.on = false; return true;");
      if (await playing()) await press(Key.SPACE);
      await until(async () => !(await playing()), "Space did not stop playing");
      await pageValue(session, "window.__qnTest.editor.viewer.setOptions({ loop: false }); return true;");
    }
    console.log(`pool while playing: ${JSON.stringify({ ...last, shown: last.shown.length })}`);
    assert.equal(last.gpu, last.draws, "the viewer left the GPU path while playing");
    // The pool answers the frame at the time asked or one before it, never a later one.
    assert.ok(last.ahead <= 0.002, `the pool answered a frame ${last.ahead} s past the time asked`);
    await activate("c2");
  });

  test("with the webcodecs switch a VP9 clip is shown from the view proxy the pool builds, and the note says so", async (t) => {
    if (!(await pageValue(session, "return window.__qnTest.media.wcAvailable();"))) return t.skip("no WebCodecs here");
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "1", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", vp9File]);
    await switches({ webcodecs: true });
    await session.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [vp9File]);
    const vp9 = await until(async () => (await project()).sources.find((x) => x.name.startsWith("vp9") && x.duration > 0) ?? null, "the VP9 file did not arrive as a source");
    await commit((p) => ({ ...p, timelines: [...p.timelines, comp("c4", "VP9", [{ id: "W", trackId: "v1", at: 0, in: 0, out: 1, sourceId: vp9.id, z: 0 }])], openComps: [...p.openComps, "c4"], activeId: "c4" }));
    await until(() => has("[data-viewer='c4']"), "the VP9 composition's viewer did not show");
    await setTime(0.5);
    const note = () => session.executeScript("return document.querySelector('[data-wc-note]')?.textContent ?? null;");
    const shown = await until(async () => {
      const stats = await pageValue(session, "return window.__qnTest.media.wcStats();");
      const proxy = stats.proxies.find((x) => x.kind === "view");
      const text = await note();
      return proxy?.status === "failed" || (proxy?.status === "ready" && text === "Показан прокси") ? { stats, proxy, text } : null;
    }, "the view proxy was not built and shown", 180000);
    console.log(`view proxy: ${JSON.stringify({ proxy: shown.proxy, materials: shown.stats.materials.map((m) => [m.route, m.why, m.codec]) })}`);
    assert.equal(shown.proxy.status, "ready", shown.proxy.error);
    // The WebM routes to its proxy for its container; the proxy is an MP4 the decoder serves.
    assert.ok(shown.stats.materials.some((m) => m.route === "proxy" && m.why === "container"), JSON.stringify(shown.stats.materials));
    assert.ok(shown.stats.materials.some((m) => m.route === "original" && m.codec?.startsWith("avc1")), JSON.stringify(shown.stats.materials));
    assert.equal((await state()).active, "gpu");
    await shot("vp9-view-proxy");
    await activate("c2");
  });

  test("with the export switch the dialog exports through the GPU route; a page-path layer exports through the encoder and says so", async () => {
    await switches({ export: true });
    // The native side decodes the clip itself.
    await activate("c2");
    await commit((p) => ({ ...p, timelines: p.timelines.map((c) => (c.id === "c2" ? { ...c, range: { a: 1, b: 1.4 } } : c)) }));
    const gpu = await exportThroughDialog(session);
    assert.equal(gpu.route, "gpu", JSON.stringify(gpu));
    const probe = spawnSync("ffprobe", ["-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", gpu.file]);
    assert.equal(String(probe.stdout).trim(), `h264,${W},${H},10`);
    await commit((p) => ({ ...p, timelines: p.timelines.map((c) => (c.id !== "c2" ? c : { ...c, clips: c.clips.map((k) => (k.id === "V" ? { ...k, effects: [{ id: "fx2", type: "invert", on: true }] } : k)) })) }));
    const page = await exportThroughDialog(session);
    assert.equal(page.route, "ffmpeg", JSON.stringify(page));
    // Told in the user's words: the clip by its name, the effect by its library name.
    assert.match(page.note ?? "", /^Посчитано без экспорта движком: клип «clip[^»]*» — эффект «Инверсия» движок пока не считает$/);
    await switches({ export: false });
  });

  test("the GPU export's frames of the still, the title, the rotated shape and the matte equal ffmpeg_export's within one level", async () => {
    await activate("c1");
    await until(() => has("[data-viewer='c1']"), "the picture's viewer did not show");
    await commit((p) => ({ ...p, timelines: p.timelines.map((c) => (c.id === "c1" ? { ...c, range: { a: 1, b: 1.2 } } : c)) }));
    // Every PNG of the folder in the order of its name, decoded by one ffmpeg.
    const framesOf = (file) => {
      const dir = statSync(file).isDirectory() ? file : path.dirname(file);
      const names = readdirSync(dir).filter((n) => n.endsWith(".png")).sort();
      const raw = ffmpeg(["-f", "image2", "-pattern_type", "glob", "-i", path.join(dir, "*.png"), "-f", "rawvideo", "-pix_fmt", "rgba", "-"]);
      const size = W * H * 4;
      assert.equal(raw.length, names.length * size, `${names.length} files gave ${raw.length} bytes, not frames of ${W} × ${H}`);
      return names.map((_, n) => new Uint8Array(raw.buffer, raw.byteOffset + n * size, size));
    };
    const exported = async (on) => {
      await switches({ export: on });
      const r = await exportThroughDialog(session, 600000, { codec: "png" });

      assert.equal(r.route, on ? "gpu" : "ffmpeg", JSON.stringify(r));
      // Read before the other export writes over the same folder.
      return framesOf(r.file);
    };
    const gpu = await exported(true);
    const page = await exported(false);
    assert.equal(gpu.length, 5);
    assert.equal(page.length, gpu.length);
    gpu.forEach((frame, n) => {
      const d = diffOf(frame, page[n], 1, MATTED_BOX);
      console.log(`GPU export frame ${n} against ffmpeg_export: ${d.over} channels over one level, inside the matted layer at most ${d.insideMax}`);
      assert.equal(d.over, 0, `frame ${n}: ${d.over} channels differ by more than one level; first at ${d.first}`);
      assert.ok(d.insideMax <= 1, `frame ${n}: the matted layer differs by up to ${d.insideMax} levels`);
    });
  });
});
