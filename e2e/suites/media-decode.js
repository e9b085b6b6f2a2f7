// The decoder pool in the real window: what this web view offers of
// WebCodecs (H.264 and AAC; VP9 where the web view has it), and a paused frame of a generated H.264
// file served by the pool whose planes equal the encoder's own decoding of
// that frame (a page-side engine keeps the planes the pool hands to its YUV
// upload), and whose RGB, converted by the render engine's own YUV upload,
// equals the encoder's RGB conversion of it; scrubbing; and the proxies the
// encoder builds under the storage root for files the pool does not decode
// as they are.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, suiteProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until } from "../lib/x11.js";

function ffmpeg(args) {
  const made = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { stdio: ["ignore", "inherit", "inherit"], timeout: 180000 });
  if (made.error) throw new Error(`ffmpeg is needed for this test: ${made.error.message}`);
  assert.equal(made.status, 0, "ffmpeg could not make the test media");
}

const W = 320;
const H = 240;
const FPS = 25;

const dir = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-decode-"));
after(() => rmSync(dir, { recursive: true, force: true }));

describe("the decoder pool", { timeout: 400000 }, () => {
  // Proxies are written under the storage root.
  const store = storageWith(path.join(dir, "store"), { schemaVersion: 19, tasks: [], notes: [], media: [], settings: { wizardDone: true } });
  let program;
  let session;
  const files = {
    h264: path.join(dir, "clip.mp4"),
    vp9: path.join(dir, "clip.webm"),
    vp9mp4: path.join(dir, "vp9.mp4"),
    big: path.join(dir, "big.mp4"),
  };

  before(async () => {
    ffmpeg(["-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=${FPS}:duration=4`, "-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "25", "-pix_fmt", "yuv420p", "-movflags", "+faststart", files.h264]);
    ffmpeg(["-f", "lavfi", "-i", `testsrc2=size=2560x1440:rate=${FPS}:duration=1`, "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-movflags", "+faststart", files.big]);
    const vp9 = ["-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=${FPS}:duration=1`, "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"];
    ffmpeg([...vp9, files.vp9]);
    ffmpeg([...vp9, "-movflags", "+faststart", files.vp9mp4]);
    program = await suiteProgram({ env: store.env });
    session = program.session;
    await waitForBridge(session);
  });

  after(async () => program?.stop());

  /** What this web view offers: the classes and the configurations it accepts. */
  const offers = () =>
    pageValue(session, `
      const have = typeof VideoDecoder === "function" && typeof EncodedVideoChunk === "function";
      const ask = async (Decoder, config) => {
        if (typeof Decoder !== "function") return null;
        try {
          return (await Decoder.isConfigSupported(config)).supported === true;
        } catch (e) {
          return "threw " + e.message;
        }
      };
      const video = (codec) => ask(globalThis.VideoDecoder, { codec, codedWidth: 320, codedHeight: 240 });
      return {
        VideoDecoder: typeof globalThis.VideoDecoder,
        EncodedVideoChunk: typeof globalThis.EncodedVideoChunk,
        AudioDecoder: typeof globalThis.AudioDecoder,
        pool: window.__qnTest.media.wcAvailable(),
        h264: have ? await video("avc1.64000d") : null,
        vp9: have ? await video("vp09.00.10.08") : null,
        aac: await ask(globalThis.AudioDecoder, { codec: "mp4a.40.2", sampleRate: 48000, numberOfChannels: 2 }),
      };
    `);

  /** Page script: the pool, given `engine`, serves `layer` of `file` at `t` exactly or refuses it; `media` and `answer` stay for what follows. */
  const EXACT_LAYER = (layer) => `const media = window.__qnTest.media;
      if (!media.wcUse(engine)) throw new Error("the pool could not be configured");
      const url = "asset://localhost/" + encodeURIComponent(file);
      const deadline = Date.now() + 60000;
      let answer = null;
      while (Date.now() < deadline) {
        media.wcTick();
        answer = media.wcLayer({ layer: ${JSON.stringify(layer)}, url, path: file, t, mode: "exact" });
        if (answer && (answer.legacy || (answer.final && answer.exact))) break;
        await new Promise((r) => setTimeout(r, 20));
      }`;

  // Whether this web view's WebCodecs takes VP9: GStreamer's VP9 parser is in the "bad" plugin set, which
  // some desktops have and some lack; the pool must follow what the web view says either way.
  let vp9Decodes = null;

  test("the web view decodes H.264 and AAC through WebCodecs and answers for VP9; the pool is available", async () => {
    const o = await offers();
    console.log("webcodecs in this web view:", JSON.stringify(o));
    assert.deepEqual({ pool: o.pool, h264: o.h264, aac: o.aac }, { pool: true, h264: true, aac: true }, JSON.stringify(o));
    assert.equal(typeof o.vp9, "boolean", JSON.stringify(o));
    vp9Decodes = o.vp9;
  });

  test("a paused frame of an H.264 file equals the encoder's decoding of it", async () => {
    const frame = 37; // shown between key frames, after B-frames
    const result = await pageValue(session, `
      const [file, t] = arguments;
      await window.__qnTest.invoke("allow_asset_path", { path: file });
      const kept = new Map();
      const engine = {
        copyFrame: () => true,
        copyYuv: (handle, bytes, cls, w, h, offsets, strides, matrix, full, ten) => {
          kept.set(handle, { bytes: Array.from(bytes), cls, w, h, offsets, strides, matrix, full, ten });
          return true;
        },
      };
      ${EXACT_LAYER("e2e")}
      const stats = media.wcStats();
      media.wcRelease();
      return { answer, planes: answer && kept.get(answer.handle), stats: { materials: stats.materials, copyExact: stats.copyExact, copyFail: stats.copyFail, frames: stats.frames } };
    `, files.h264, (frame + 0.5) / FPS);
    assert.ok(result.answer && !result.answer.legacy && result.answer.exact, JSON.stringify({ answer: result.answer, stats: result.stats }));
    assert.equal(result.answer.p, frame);
    const { bytes, cls, w, h, offsets, strides } = result.planes;
    assert.deepEqual([w, h], [W, H]);
    assert.ok(cls === 0 || cls === 1, `plane class ${cls}`);
    // The encoder's own decoding of the same frame, as three 8-bit planes.
    const raw = path.join(dir, "frame.yuv");
    ffmpeg(["-i", files.h264, "-vf", `select=eq(n\\,${frame})`, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", raw]);
    const want = readFileSync(raw);
    const cw = W / 2;
    const ch = H / 2;
    let worst = 0;
    const sample = (plane, x, y) => {
      if (plane === 0) return bytes[offsets[0] + y * strides[0] + x];
      if (cls === 1) return bytes[offsets[1] + y * strides[1] + 2 * x + (plane - 1)];
      return bytes[offsets[plane] + y * strides[plane] + x];
    };
    const base = [0, W * H, W * H + cw * ch];
    for (const [plane, pw, ph] of [[0, W, H], [1, cw, ch], [2, cw, ch]]) {
      for (let y = 0; y < ph; y++) for (let x = 0; x < pw; x++) worst = Math.max(worst, Math.abs(sample(plane, x, y) - want[base[plane] + y * pw + x]));
    }
    assert.ok(worst <= 2, `the planes differ by up to ${worst} levels`);
    assert.equal(result.stats.frames.open, 0, JSON.stringify(result.stats.frames));
  });

  test("the engine's YUV upload of an exact frame gives the encoder's RGB of it within two levels", async (t) => {
    const frame = 37;
    const result = await pageValue(session, `
      const [file, t] = arguments;
      await window.__qnTest.invoke("allow_asset_path", { path: file });
      const E = window.__qnTest.engine;
      E.allowSoftwareAdapter();
      const ready = await E.ensureEngine({ features: { gpuEngine: { enabled: true, render: true, montage: true, webcodecs: true } } });
      if (ready.state !== "ready") return { ready };
      // The bridge's own uploads, as the viewer hands them to the pool; the YUV call is noted.
      let yuv = null;
      const engine = {
        copyFrame: (h, f) => { try { const s = E.engineSourceFrame(h, f, false); return !!s && s[0] > 0; } catch { return false; } },
        copyYuv: (h, bytes, cls, w, hh, offsets, strides, matrix, full, ten) => {
          yuv = { cls, matrix, full, ten };
          return E.engineSourceYuv(h, bytes, cls, w, hh, Uint32Array.from(offsets), Uint32Array.from(strides), matrix, full, ten);
        },
      };
      ${EXACT_LAYER("e2e-rgb")}
      const started = performance.now();
      const bytes = answer && answer.handle !== undefined ? await E.engineSourceRead(answer.handle) : null;
      const readMs = performance.now() - started;
      const stats = media.wcStats();
      media.wcRelease();
      let b64 = "";
      if (bytes) for (let i = 0; i < bytes.length; i += 0x8000) b64 += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return { ready: ready.state, answer, yuv, rgba: bytes ? btoa(b64) : null, readMs, exactMs: stats.exactMs ?? null, copyExact: stats.copyExact, copyFail: stats.copyFail };
    `, files.h264, (frame + 0.5) / FPS);
    if (result.ready !== "ready") return t.skip(`no render engine here: ${JSON.stringify(result.ready)}`);
    assert.ok(result.answer && !result.answer.legacy && result.answer.exact, JSON.stringify(result));
    assert.equal(result.answer.p, frame);
    assert.deepEqual([result.answer.w, result.answer.h], [W, H]);
    // An 8-bit BT.601 file in limited range goes the way the export's conversion goes.
    assert.deepEqual({ ...result.yuv, cls: result.yuv.cls <= 1 }, { cls: true, matrix: 0, full: false, ten: false }, JSON.stringify(result.yuv));
    const got = new Uint8Array(Buffer.from(result.rgba, "base64"));
    const raw = path.join(dir, "frame.rgba");
    ffmpeg(["-i", files.h264, "-vf", `select=eq(n\\,${frame}),format=rgba`, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", raw]);
    const want = readFileSync(raw);
    assert.equal(got.length, want.length);
    let worst = 0;
    let off = 0;
    for (let i = 0; i < want.length; i++) {
      if (i % 4 === 3) continue;
      const d = Math.abs(got[i] - want[i]);
      if (d > 2) off++;
      worst = Math.max(worst, d);
    }
    console.log(`engine RGB of frame ${frame} against the encoder's: worst ${worst} levels, ${off} channel values beyond 2; read-back ${result.readMs.toFixed(1)} ms, median exact conversion ${result.exactMs} ms, exact copies ${result.copyExact}`);
    assert.ok(worst <= 2, `the engine's RGB differs by up to ${worst} levels (${off} values beyond 2)`);
  });

  /**
   * Asks the pool for one layer frame by frame until each step's frame is
   * final (and exact in exact mode) or the pool refuses it; the last answer
   * of each step comes back. `keep` serves with the pool as the previous call
   * left it (its materials and proxies), else the pool starts afresh.
   */
  const serve = (file, steps, { keep = false } = {}) =>
    pageValue(session, `
      const [file, steps, keep] = arguments;
      await window.__qnTest.invoke("allow_asset_path", { path: file });
      const media = window.__qnTest.media;
      if (!keep) media.wcUse({ copyFrame: () => true, copyYuv: () => true });
      const url = "asset://localhost/" + encodeURIComponent(file);
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const out = [];
      for (const { t, mode } of steps) {
        const seen = [];
        let a = null;
        const end = performance.now() + 30000;
        for (;;) {
          media.wcTick();
          a = media.wcLayer({ layer: "e2e", url, path: file, t, mode });
          if (a) seen.push(a.legacy ? "legacy:" + a.why : (a.final ? "final" : "sub") + ":" + a.p + (a.exact ? "x" : ""));
          if ((a && (a.legacy || (a.final && (mode !== "exact" || a.exact)))) || performance.now() > end) break;
          await frame();
        }
        const shown = a && !a.legacy ? { onProxy: a.onProxy, w: a.w, h: a.h } : {};
        out.push({ last: seen.at(-1), subs: seen.filter((x) => x.startsWith("sub")).length, route: a?.route ?? null, proxyKind: a?.proxy?.kind ?? null, ...shown });
      }
      const stats = media.wcStats();
      media.wcRelease();
      return { out, material: stats.materials[0], fallbacks: stats.fallbacks };
    `, file, steps, keep);

  /** The pool's proxy record of `file` once its build has ended. */
  const builtProxy = (file) =>
    until(async () => {
      const proxies = await pageValue(session, "return window.__qnTest.media.wcStats().proxies;");
      const rec = proxies.find((p) => p.key.endsWith(path.basename(file)));
      return rec && rec.status !== "building" ? rec : null;
    }, `the proxy of ${path.basename(file)} was not built`, 180000);

  const shown = ({ last, onProxy, w, h }) => ({ last, onProxy, w, h });

  test("scrubbing serves substitutes and then the final frames", async () => {
    const steps = [{ t: 0.5 / FPS, mode: "exact" }, ...[30, 62, 95].map((f) => ({ t: (f + 0.5) / FPS, mode: "scrub" }))];
    const r = await serve(files.h264, steps);
    assert.deepEqual(r.out.map((x) => x.last), ["final:0x", "final:30", "final:62", "final:95"]);
    assert.ok(r.out.slice(1).some((x) => x.subs > 0), JSON.stringify(r.out));
    assert.ok(r.fallbacks > 0);
  });

  test("a 2560 × 1440 file scrubs on its proxy once built and gives exact frames from the file", async () => {
    const exact = { t: 10.5 / FPS, mode: "exact" };
    const scrub = { t: 3.5 / FPS, mode: "scrub" };
    const first = await serve(files.big, [exact]);
    assert.deepEqual([first.material.route, first.material.why], ["proxy-scrub", "size"]);
    assert.deepEqual(shown(first.out[0]), { last: "final:10x", onProxy: false, w: 2560, h: 1440 });
    const proxy = await builtProxy(files.big);
    assert.deepEqual([proxy.kind, proxy.status], ["scrub", "ready"], proxy.error);
    const r = await serve(files.big, [scrub, exact], { keep: true });
    assert.deepEqual(r.out.map(shown), [
      { last: "final:3", onProxy: true, w: 1280, h: 720 },
      { last: "final:10x", onProxy: false, w: 2560, h: 1440 },
    ]);
  });

  test("VP9 in MP4 is decoded from the file when the web view takes VP9", async (t) => {
    if (vp9Decodes !== true) return t.skip("this web view's WebCodecs refuses VP9: the proxy case below covers it");
    const r = await serve(files.vp9mp4, [{ t: 0.5 / FPS, mode: "exact" }]);
    assert.deepEqual([r.material.route, r.material.why], ["original", ""], JSON.stringify(r.material));
    assert.deepEqual(shown(r.out[0]), { last: "final:0x", onProxy: false, w: W, h: H });
  });

  for (const [what, file, why] of [
    ["a VP9 WebM", files.vp9, "container"],
    ["VP9 in MP4", files.vp9mp4, "codec"],
  ]) {
    test(`${what} routes to its view proxy for its ${why} where the pool cannot decode it, and is served from it once built`, async (t) => {
      if (why === "codec" && vp9Decodes !== false) return t.skip("this web view's WebCodecs takes VP9: the case above covers it");
      const step = { t: 0.5 / FPS, mode: "exact" };
      const first = await serve(file, [step]);
      assert.deepEqual([first.material.route, first.material.why], ["proxy", why], JSON.stringify(first.material));
      assert.deepEqual(first.out[0], { last: `legacy:proxy-building:${why}`, subs: 0, route: "proxy", proxyKind: "view" });
      const proxy = await builtProxy(file);
      assert.deepEqual([proxy.kind, proxy.status], ["view", "ready"], proxy.error);
      const r = await serve(file, [step], { keep: true });
      assert.deepEqual({ ...shown(r.out[0]), route: r.out[0].route }, { last: "final:0x", onProxy: true, w: W, h: H, route: "proxy" });
    });
  }
});
