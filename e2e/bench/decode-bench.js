// Benchmark of the decoder pool in the real window: frames served per second
// through the pool while scrubbing (jumps across a 1920×1080 H.264 clip) and
// while playing (every frame in order, one per drawn frame), against seeking
// a page video element to the same times, replaced as the viewer replaces a
// failed one. The pool's engine here keeps no
// textures (the uploads are the render engine's share and are not counted).
// A figure, never failing on timing; a web view without WebCodecs prints so.
//
//   QN_PROGRAM=<program> node bench/decode-bench.js [--frames 60]
import { spawnSync } from "node:child_process";
import path from "node:path";
import { FRAMES, option, runInScratch } from "../lib/bench.js";
import { pageValue, startProgram, waitForBridge } from "../lib/session.js";

const COUNT = option("--frames", 60);
const SECONDS = 8;
const FPS = 25;

function encode(out) {
  const made = spawnSync(
    "ffmpeg",
    ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=1920x1080:rate=${FPS}`, "-t", String(SECONDS), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "25", "-movflags", "+faststart", out],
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

// The element as the viewer's page-element path keeps one: in this web view a
// seek back (or a play from where a seek left it) kills an H.264 element
// ("failed to send data for decoding"), and the viewer then puts a fresh one
// in its place; here too, and the time that takes counts.
const ELEMENT = `${FRAMES}
  const [file, times] = arguments;
  let v = null;
  let release = () => undefined;
  let why = "";
  const drop = () => { release(); v?.remove(); v = null; release = () => undefined; };
  // A loaded element; the web view's player refuses a load now and then (error 4): three tries.
  const fresh = async () => {
    for (let attempt = 0; attempt < 3; attempt++) {
      const el = document.createElement("video");
      el.muted = true;
      document.body.appendChild(el);
      const off = await window.__qnTest.playInto(el, file, { kind: "video" });
      await until(() => el.readyState >= 2 || el.error, "the element shows nothing", 20000).catch(() => undefined);
      if (el.readyState >= 2 && !el.error) {
        // The web view's player answers seeks once it has played: start it and stop it at once.
        await el.play().catch(() => undefined);
        el.pause();
        [v, release] = [el, off];
        return true;
      }
      why = "ready " + el.readyState + ", error " + (el.error && el.error.code);
      off();
      el.remove();
    }
    return false;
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
  // Within half a frame: shown. A fresh element stands a little past 0 once played and stopped.
  const at = (t) => Math.abs(v.currentTime - t) < 0.5 / 25 || (t < 0.2 && v.currentTime < 0.2);
  const show = async (t) => {
    for (let attempt = 0; attempt < 3; attempt++) {
      if (v && !v.error && at(t)) return true;
      if (v && (v.error || v.currentTime > t)) drop(), replaced++;
      if (!v && !(await fresh())) return false;
      if (at(t) || (await seeked(t))) return true;
      drop();
      replaced++;
    }
    return false;
  };
  if (!(await fresh())) return { fps: 0, missed: times.length, replaced, why };
  const start = performance.now();
  for (const t of times) {
    if (!(await show(t))) missed++;
    if (missed >= 3) return { fps: 0, missed, replaced, why: "the element answers no seeks; " + failed };
    await frame();
  }
  const ms = performance.now() - start;
  drop();
  return { fps: (times.length * 1000) / ms, missed, replaced };
`;

// The element's own playback: frames it presents per second while playing at 1, for as long as the pool's play run.
const PLAYED = `${FRAMES}
  const [file, seconds] = arguments;
  for (let attempt = 0; attempt < 3; attempt++) {
    const v = document.createElement("video");
    v.muted = true;
    document.body.appendChild(v);
    const off = await window.__qnTest.playInto(v, file, { kind: "video" });
    await until(() => v.readyState >= 2 || v.error, "the element shows nothing", 20000).catch(() => undefined);
    if (v.readyState < 2 || v.error) {
      off();
      v.remove();
      continue;
    }
    let shown = 0;
    const count = () => { shown++; v.requestVideoFrameCallback(count); };
    v.requestVideoFrameCallback(count);
    await v.play().catch(() => undefined);
    const start = performance.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const fps = (shown * 1000) / (performance.now() - start);
    v.pause();
    off();
    v.remove();
    return { fps };
  }
  return { fps: 0 };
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
    const available = await pageValue(session, "return window.__qnTest.media.wcAvailable();");
    if (!available) {
      console.log("decode bench: this web view offers no WebCodecs VideoDecoder; the pool answers the element path");
      return;
    }
    for (const kind of ["scrub", "play"]) {
      const times = timesOf(kind);
      const element = await pageValue(session, ELEMENT, file, times);
      const pool = await pageValue(session, POOL, file, times, kind);
      const played = kind === "play" ? await pageValue(session, PLAYED, file, times.length / FPS) : null;
      if (pool.legacy) {
        console.log(`decode bench ${kind}: the pool sends this file to the element path (${pool.legacy})`);
        continue;
      }
      console.log(
        `decode bench ${kind} (1920×1080, ${times.length} frames): pool ${pool.fps.toFixed(1)} frames/s ` +
          `(${pool.substitutes} substitutes, ${pool.fed} samples fed), element seeks ${element.fps.toFixed(1)} frames/s (${element.replaced} elements replaced, ${element.missed} seeks unanswered in 3 s${element.why ? "; " + element.why : ""}), ratio ${element.fps > 0 ? (pool.fps / element.fps).toFixed(2) : "n/a"}` +
          (played ? `; the element playing presents ${played.fps.toFixed(1)} frames/s` : ""),
      );
    }
  } finally {
    await program.stop();
  }
});
