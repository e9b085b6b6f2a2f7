// Benchmark of the editor viewer's playback in the real window: 10 s of a
// 1920×1080 H.264 clip (`--height` sets another, 16:9) at 25 fps under two titles and a page-expressible
// effect (hue), once from the original and once from its 720p proxy made as
// the program makes editing proxies. It prints the frames the video element
// presented (requestVideoFrameCallback), the
// frames the viewer drew with a new time, the dropped frames against 250 and
// the drift of the element from the clip's time at the end, and the seeks the
// element made; then the original once more on the GPU path (render engine on
// the software adapter when there is no graphics card), counting the frames
// the engine drew; last on the GPU path with the decoder pool serving the clip
// (the webcodecs switch), counting the frames the pool served. Each row
// prints how far the picture ran behind the playhead at each drawn frame (the
// element's presented frame by requestVideoFrameCallback's media time, or the
// pool's last answered frame) and how long a presented frame stood on the
// screen while playing. A figure, never failing: a step that does not come in
// time on a loaded machine is printed as not measured, with its reason.
//
//   QN_PROGRAM=<program> node bench/viewer-bench.js [--seconds 10] [--height 1080]
import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { FRAMES, frameSize, option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";

const SECONDS = option("--seconds", 10);
const { W, H } = frameSize();
// Places and sizes of the full-size titles, scaled to this picture.
const px = (v) => Math.round((v * H) / 1080);

const doc = (work) => ({
  schemaVersion: 19,
  tasks: [{ id: "k1", title: "Bench", status: "todo", originalPath: work, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] }],
  notes: [],
  media: [],
  settings: { wizardDone: true },
  workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
});

const run = (args) => {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout: 900000 });
  if (made.status !== 0) throw new Error(String(made.stderr));
};

function encode(out, size) {
  run(["-f", "lavfi", "-i", `testsrc2=size=${size}:rate=25`, "-t", String(SECONDS + 2), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "25", out]);
}

/** The 720p editing proxy as the program makes it: H.264 with a key frame every 12 frames, its index first. */
function proxyOf(from, out) {
  run(["-i", from, "-vf", "scale=-2:min(720\\,ih)", "-c:v", "libx264", "-preset", "veryfast", "-crf", "28", "-g", "12", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-movflags", "+faststart", out]);
}

const wait = async (check, what, ms = 240000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(what);
    await new Promise((r) => setTimeout(r, 50));
  }
};

// Plays for the given time from 0 and counts in the page, once the element
// has loaded the file the viewer points it at now (when pooled, the decoder
// pool serves the clip and its element holds no file).
const PLAY = `${FRAMES}
  const [ms, pooled] = arguments;
  const ready = () => { const v = document.querySelector('[data-viewer] video'); return v && v.dataset.loading === undefined && v.readyState >= 2 ? v : null; };
  if (!pooled && !ready()) return { error: 'no video frame' };
  const media = window.__qnTest.media;
  const served0 = pooled ? media.wcStats().served : 0;
  const late0 = pooled ? media.wcStats().late : 0;
  // The viewer may give the clip a fresh element (a failed load tried again): follow it.
  let v = null, elements = 0, presented = 0, drawn = 0, seeks = 0, lastShown = null, gpu = 0;
  // The element's last presented frame of this play: its media time (the clip starts at 0 from its start) and
  // when it was due.
  let last = null;
  const began = performance.now();
  const lags = [], stood = [], poolShown = new Set();
  let on = true;
  const seeking = () => (seeks += 1);
  const follow = () => {
    const now = document.querySelector('[data-viewer] video');
    if (!now || now === v) return;
    v?.removeEventListener('seeking', seeking);
    v = now;
    elements += 1;
    const el = v;
    const tick = (_, meta) => {
      if (el === v) presented += 1;
      if (el === v && meta.expectedDisplayTime >= began) last = { m: meta.mediaTime, due: meta.expectedDisplayTime };
      if (on && el === v) el.requestVideoFrameCallback(tick);
    };
    el.requestVideoFrameCallback(tick);
    el.addEventListener('seeking', seeking);
  };
  follow();
  window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ', bubbles: true }));
  const end = performance.now() + ms;
  while (performance.now() < end) {
    await frame();
    follow();
    const s = document.querySelector('[data-shown-time]')?.getAttribute('data-shown-time');
    if (s !== lastShown) {
      drawn += 1;
      lastShown = s;
      if (window.__qnTest.editor.viewer.rendererState().montage.active === 'gpu') gpu += 1;
      const pool = pooled ? media.wcLastShown() : null;
      if (pool) poolShown.add(pool.pts), lags.push(Number(s) - pool.pts);
      else if (!pooled && last) lags.push(Number(s) - last.m), stood.push(performance.now() - last.due);
    }
  }
  const drift = v && !pooled ? v.currentTime - Number(lastShown) : null;
  window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ', bubbles: true }));
  on = false;
  v?.removeEventListener('seeking', seeking);
  lags.sort((a, b) => a - b);
  const at = (q) => (lags.length ? lags[Math.min(lags.length - 1, Math.floor(q * lags.length))] : null);
  const pool = pooled ? { served: media.wcStats().served - served0, late: media.wcStats().late - late0, shown: poolShown.size } : null;
  return { presented, drawn, drift, seeks, elements, gpu, lag: { median: at(0.5), p90: at(0.9), max: lags.at(-1) ?? null, n: lags.length }, stoodMax: stood.length ? Math.max(...stood) : null, pool };`;

const READY = "const v = document.querySelector('[data-viewer] video'); return !!v && v.dataset.loading === undefined && v.readyState >= 2;";
// A file change gives the clip a fresh element: the one shown now is marked, and a ready one without the mark is the new file's.
const MARK = "document.querySelector('[data-viewer] video')?.setAttribute('data-bench-was', ''); return true;";
const FRESH = `${READY.replace("return ", "return !v?.hasAttribute('data-bench-was') && ")}`;

const ms = (seconds) => (seconds === null ? "–" : `${Math.round(seconds * 1000)} ms`);
const lagText = (r) =>
  `behind the playhead ${ms(r.lag.median)} at the median, ${ms(r.lag.p90)} at 90 %, ${ms(r.lag.max)} at most (${r.lag.n} drawn frames)` +
  (r.pool ? "" : `, a presented frame stood at most ${r.stoodMax === null ? "–" : `${Math.round(r.stoodMax)} ms`}`);
const measured = (r, expected) =>
  r.error
    ? `not measured (${r.error})`
    : r.pool
      ? `the pool served ${r.pool.served} (late ${r.pool.late}), ${r.pool.shown} frames shown, drawn ${r.drawn} (on the GPU path ${r.gpu}); its picture ${lagText(r)}`
      : `presented ${r.presented}, drawn ${r.drawn} (on the GPU path ${r.gpu}), dropped ${Math.max(0, expected - r.presented)} of ${expected}, drift at end ${(r.drift * 1000).toFixed(0)} ms, seeks ${r.seeks}, elements ${r.elements}` +
        // On the GPU path the engine draws the element's frame: the element's own presenting is not what is seen.
        (r.gpu > 0 ? "" : `; the element's picture ${lagText(r)}`);

// The GPU path: the engine allowed on a software adapter, the switches of the
// montage view and of the colour effects on (with `split`, an effect off the
// GPU route is drawn from a page-filtered picture), a first frame on that path.
const GPU_ON = `
  const e = window.__qnTest.engine;
  e.allowSoftwareAdapter();
  const s = window.__qnTest.store.getState();
  const features = s.data.settings.features ?? {};
  const gpuEngine = { ...features.gpuEngine, enabled: true, render: true, montage: true, color: true, split: true };
  s.persist({ ...s.data, settings: { ...s.data.settings, features: { ...features, gpuEngine } } });
  const r = await e.ensureEngine({ features: { gpuEngine } });
  return r.state;`;

// The decoder pool serving the clip on the GPU path (the webcodecs switch).
const POOL_ON = `
  const s = window.__qnTest.store.getState();
  const features = s.data.settings.features ?? {};
  s.persist({ ...s.data, settings: { ...s.data.settings, features: { ...features, gpuEngine: { ...features.gpuEngine, webcodecs: true } } } });
  return true;`;
const POOL_READ = "return window.__qnTest.media.wcStats().materials.some((x) => x.url.endsWith('hd.mp4') && x.route === 'original');";

runInScratch("qn-viewer-bench-", async (scratch) => {
  const work = path.join(scratch, "work");
  const input = path.join(scratch, "in");
  mkdirSync(work, { recursive: true });
  mkdirSync(input, { recursive: true });
  const original = path.join(input, "hd.mp4");
  const proxy = path.join(input, "hd-proxy.mp4");
  const rows = [];
  let program = null;
  try {
    encode(original, `${W}x${H}`);
    proxyOf(original, proxy);
    const store = storageWith(path.join(scratch, "store"), doc(work));
    program = await startProgram({ env: store.env });
    const s = program.session;
    await waitForBridge(s, 120000);
    await wait(() => s.executeScript("return !!document.querySelector('[data-editor-no-comp]');"), "the editor did not show");
    await pageValue(s, "return window.__qnTest.editor.run('createComposition');");
    await wait(() => s.executeScript("return !!document.querySelector('[data-viewer]');"), "no viewer");
    await pageValue(s, `window.__qnTest.editor.importPaths([${JSON.stringify(original)}]); return true;`);
    const src = await wait(async () => (await pageValue(s, "return window.__qnTest.editor.timeline();")).sources.find((x) => x.kind === "media" && x.mediaId && x.duration > 0), "no source");
    await pageValue(s, `const tl = window.__qnTest.editor.timeline(); return window.__qnTest.editor.run('addMaterial', ${JSON.stringify(src.id)}, tl.tracks.find((k) => k.kind === 'video').id, 0);`);
    // A clip of another format than the composition's asks as the edit commits; the composition takes the clip's.
    if (await pageValue(s, "return window.__qnTest.editor.formatAsked();")) {
      await wait(() => s.executeScript("const b = document.querySelector(\"[data-fmt-answer='change']\"); b?.click(); return !!b;"), "the format question did not show");
      await wait(async () => !(await pageValue(s, "return window.__qnTest.editor.formatAsked();")), "the format question stayed");
    }
    // Two titles on a track above, a hue effect on the clip.
    await pageValue(s, `const p = window.__qnTest.editor.project(); const c = p.timelines.find((x) => x.id === p.activeId);
      const track = { ...c.tracks.find((k) => k.kind === "video"), id: "vt", name: "T" };
      const title = (id, y) => ({ id, trackId: "vt", at: 0, in: 0, out: ${SECONDS + 2}, x: 0, y, gen: { type: "text", text: id, size: ${px(72)}, color: "#ffffff" } });
      const clips = c.clips.map((k) => (k.sourceId ? { ...k, effects: [{ id: "fx1", type: "hue", hue: 40 }] } : k));
      const next = { ...c, tracks: [...c.tracks, track], clips: [...clips, title("Титр один", arguments[0]), title("Титр два", arguments[1])] };
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === c.id ? next : x)) });`, px(-200), px(200));
    let pointedAt = null;
    for (const [label, proxyPath] of [["original", null], ["proxy", proxy], ["GPU path", null], ["GPU path, decoder pool", null]]) {
      const pooled = label === "GPU path, decoder pool";
      try {
        if (label.startsWith("GPU path")) {
          const state = await pageValue(s, GPU_ON);
          if (state !== "ready") throw new Error(`engine ${state}`);
        }
        if (pooled) await pageValue(s, POOL_ON);
        const repointed = proxyPath !== pointedAt;
        pointedAt = proxyPath;
        await s.executeScript(MARK);
        await pageValue(s, `const p = window.__qnTest.editor.project();
          return window.__qnTest.editor.commitProject({ ...p, sources: p.sources.map((x) => (x.kind === "media" ? { ...x, proxy: ${JSON.stringify(proxyPath)} } : x)) });`);
        await pageValue(s, "window.__qnTest.editor.setTime(0); return true;");
        if (pooled) {
          await wait(() => pageValue(s, POOL_READ), "", 90000).catch(() => {
            throw new Error("the pool did not read the clip");
          });
        } else await wait(() => s.executeScript(repointed ? FRESH : READY), "no video frame", 90000).catch(() => undefined);
        if (label.startsWith("GPU path")) {
          await wait(() => pageValue(s, "return window.__qnTest.editor.viewer.rendererState().montage.active === 'gpu';"), "", 90000).catch(async () => {
            throw new Error(`the viewer did not take the GPU path: ${(await pageValue(s, "return window.__qnTest.editor.viewer.rendererState().montage.reason;"))}`);
          });
        }
        rows.push({ label, ...(await pageValue(s, PLAY, SECONDS * 1000, pooled)) });
      } catch (e) {
        rows.push({ label, error: String(e?.message ?? e) });
      }
    }
  } catch (e) {
    rows.push({ label: "setup", error: String(e?.message ?? e) });
  } finally {
    await program?.stop().catch(() => undefined);
  }
  for (const r of rows) console.log(`viewer playback ${r.label}: ${measured(r, SECONDS * 25)}`);
});
