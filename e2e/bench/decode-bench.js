// Benchmark of the decoder pool in the real window: frames served per second
// through the pool while scrubbing (jumps across a 1920×1080 H.264 clip,
// `--height` sets another, 16:9) and while playing (every frame in order, one
// per drawn frame), against seeking a page video element to the same times,
// replaced as the viewer replaces a failed one. The pool's engine here keeps no
// textures (the uploads are the render engine's share and are not counted).
// A figure, never failing on timing; a web view without WebCodecs prints so.
//
//   QN_PROGRAM=<program> node bench/decode-bench.js [--frames 60] [--height 1080]
import { spawnSync } from "node:child_process";
import path from "node:path";
import { FRAMES, frameSize, option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, waitFor, waitForBridge } from "../lib/session.js";

const COUNT = option("--frames", 60);
const SECONDS = 8;
const FPS = 25;
const { W, H } = frameSize();

function encode(out) {
  const made = spawnSync(
    "ffmpeg",
    ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=${FPS}`, "-t", String(SECONDS), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "25", "-movflags", "+faststart", out],
    { timeout: 300000 },
  );
  if (made.status !== 0) throw new Error(String(made.stderr));
}

// Times: scrubbing jumps by a prime number of frames, playing walks frame by frame.
const timesOf = (kind) =>
  Array.from({ length: COUNT }, (_, i) => (kind === "scrub" ? ((i * 37) % (SECONDS * FPS - 1)) + 0.5 : i + 0.5) / FPS);

const POOL = `${FRAMES}
  const [file, times, mode] = arguments;
  const media = window.__qnTest.media;
  media.wcUse({ copyFrame: () => true, copyYuv: () => true });
  const url = "asset://localhost/" + encodeURIComponent(file);
  const ask = (t) => { media.wcTick(); return media.wcLayer({ layer: "bench", url, path: file, t, mode }); };
  await until(() => { const a = ask(0); return a && (a.legacy || a.final); }, "the pool served nothing");
  if (ask(0).legacy) return { legacy: ask(0).why };
  const start = performance.now();
  let substitutes = 0;
  for (const t of times) {
    let a = ask(t);
    const end = performance.now() + 20000;
    while (!(a && a.final)) {
      if (a && a.legacy) throw new Error("legacy " + a.why);
      if (performance.now() > end) throw new Error("no final frame at " + t + ": " + JSON.stringify(media.wcStats().perDecoder));
      if (a) substitutes++;
      await frame();
      a = ask(t);
    }
    await frame();
  }
  const ms = performance.now() - start;
  const stats = media.wcStats();
  media.wcRelease();
  return { fps: (times.length * 1000) / ms, substitutes, decoders: stats.perDecoder.length, fed: stats.perDecoder.reduce((n, d) => n + d.fed, 0) };
`;

// A page video element with the file loaded, or null with why: the web view's
// player refuses a load now and then (error 4), so three tries.
const LOADED = `
  // Every wait is bounded: a broken element's play() may never settle.
  const within = (ms, p) => Promise.race([p.catch(() => undefined), new Promise((r) => setTimeout(r, ms))]);
  // Emptied while it opens its file, an element deadlocks the web view: released once settled.
  const gone = async (el, off) => {
    await within(8000, window.__qnTest.emptySettled(el, off));
    el.remove();
  };
  const loaded = async (file) => {
    let why = "";
    for (let attempt = 0; attempt < 3; attempt++) {
      const el = document.createElement("video");
      el.muted = true;
      document.body.appendChild(el);
      const off = await window.__qnTest.playInto(el, file, { kind: "video" });
      await until(() => el.readyState >= 2 || el.error, "the element shows nothing", 20000).catch(() => undefined);
      if (el.readyState >= 2 && !el.error) return { el, off, why };
      why = "ready " + el.readyState + ", error " + (el.error && el.error.code);
      await gone(el, off);
    }
    return { el: null, off: null, why };
  };
`;

// The element as the viewer's page-element path keeps one: an element whose
// decoder died is replaced by a fresh one, and the time that takes counts.
const ELEMENT = `${FRAMES}${LOADED}
  const [file, times] = arguments;
  let v = null;
  let release = () => undefined;
  let why = "";
  const drop = async () => {
    if (v) await gone(v, release);
    v = null;
    release = () => undefined;
  };
  const fresh = async () => {
    const got = await loaded(file);
    why = got.why;
    if (!got.el) return false;
    // The web view's player answers seeks once it has played: start it and stop it at once.
    await within(3000, got.el.play());
    got.el.pause();
    [v, release] = [got.el, got.off];
    return true;
  };
  let failed = "";
  const seeked = (t) => new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), 3000);
    const done = (ok) => () => {
      clearTimeout(timer);
      if (!ok && !failed) failed = "the first failed seek: to " + t.toFixed(2) + " s, error " + (v && v.error && v.error.code);
      resolve(ok);
    };
    v.addEventListener("seeked", done(true), { once: true });
    v.addEventListener("error", done(false), { once: true });
    v.currentTime = t;
  });
  let replaced = 0;
  let missed = 0;
  const at = (t) => Math.abs(v.currentTime - t) < 0.001;
  const show = async (t) => {
    for (let attempt = 0; attempt < 3; attempt++) {
      if (v && !v.error && at(t)) return true;
      if (v && v.error) await drop(), replaced++;
      if (!v && !(await fresh())) return false;
      if (at(t) || (await seeked(t))) return true;
      await drop();
      replaced++;
    }
    return false;
  };
  if (!(await fresh())) return { fps: 0, missed: times.length, replaced, why };
  const start = performance.now();
  for (const t of times) {
    if (!(await show(t))) missed++;
    if (missed >= 3) {
      await drop();
      return { fps: 0, missed, replaced, why: "the element answers no seeks; " + failed };
    }
    await frame();
  }
  const ms = performance.now() - start;
  await drop();
  return { fps: (times.length * 1000) / ms, missed, replaced };
`;

// The element's own playback: frames it presents per second while playing at 1, for as long as the pool's play run.
const PLAYED = `${FRAMES}${LOADED}
  const [file, seconds] = arguments;
  const { el: v, off } = await loaded(file);
  if (!v) return { fps: 0 };
  let shown = 0;
  const count = () => { shown++; v.requestVideoFrameCallback(count); };
  v.requestVideoFrameCallback(count);
  await within(3000, v.play());
  const start = performance.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const fps = (shown * 1000) / (performance.now() - start);
  v.pause();
  await gone(v, off);
  return { fps };
`;

runInScratch("qn-decode-bench-", async (scratch) => {
  const file = path.join(scratch, "clip.mp4");
  encode(file);
  const program = await startProgram();
  try {
    const session = program.session;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 300000 });
    await pageValue(session, `await window.__qnTest.invoke("allow_asset_path", { path: arguments[0] });`, file);
    // The media hook joins the page's test hook after the bridge, from a chunk of its own.
    await waitFor(session, () => pageValue(session, "return !!window.__qnTest.media?.wcAvailable;"), "the media test hook did not load");
    const available = await pageValue(session, "return window.__qnTest.media.wcAvailable();");
    if (!available) {
      console.log("decode bench: this web view offers no WebCodecs VideoDecoder; the pool answers the element path");
      return;
    }
    const pools = {};
    for (const kind of ["scrub", "play"]) {
      const times = timesOf(kind);
      const pool = await pageValue(session, POOL, file, times, kind);
      pools[kind] = pool;
      if (pool.legacy) console.log(`decode bench ${kind}: the pool sends this file to the element path (${pool.legacy})`);
      else console.log(`decode bench ${kind} (${W}×${H}, ${times.length} frames): pool ${pool.fps.toFixed(1)} frames/s (${pool.substitutes} substitutes, ${pool.fed} samples fed)`);
    }
    // The element last, each run bounded here: a seek that kills an element can leave the web view's
    // media player stuck, and the page with it.
    const bounded = (what, run) => Promise.race([run, new Promise((r) => setTimeout(() => r({ hung: what }), 120000).unref())]);
    for (const kind of ["scrub", "play"]) {
      const times = timesOf(kind);
      const element = await bounded("seeking", pageValue(session, ELEMENT, file, times));
      if (element.hung) {
        console.log(`decode bench ${kind}: the page stopped answering while ${element.hung} its video element (over 120 s); the element's figures end here`);
        return;
      }
      const pool = pools[kind];
      const ratio = element.fps > 0 && !pool.legacy ? (pool.fps / element.fps).toFixed(2) : "n/a";
      console.log(
        `decode bench ${kind}, page element: ${element.fps.toFixed(1)} frames/s by seeks (${element.replaced} elements replaced, ${element.missed} seeks unanswered in 3 s${element.why ? "; " + element.why : ""}), pool/element ${ratio}`,
      );
      if (kind !== "play") continue;
      const played = await bounded("playing", pageValue(session, PLAYED, file, times.length / FPS));
      console.log(played.hung ? "decode bench play, page element: the page stopped answering while it played (over 120 s)" : `decode bench play, page element playing: ${played.fps.toFixed(1)} frames/s presented`);
    }
  } finally {
    await program.stop();
  }
});
