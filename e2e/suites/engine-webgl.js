// The interface's render engine in the real window: the adapter check on a
// machine without a graphics card, then frames drawn on WebKitGTK's WebGL2
// and read back (the background, a placed picture, a 90° rotation against
// Debian's ffmpeg, a bicubic resample against its scaler), and a lost context healed once and exhausted the second time.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { compiledFrame } from "../lib/compiled-frame.js";
import { invokeValue, pageValue, sharedProgram } from "../lib/session.js";
import { scalePasses } from "../lib/swscale.js";

const ON = { features: { gpuEngine: { enabled: true, render: true } } };
const SOURCE = 9;

const div255 = (x) => ((x + 128) * 257) >> 16;
function overlay8(d, s) {
  const da = d[3];
  const sa = s[3];
  let al = sa;
  if (al !== 0 && al !== 255) al = Math.trunc((al * 65025) / (255 * (al + da) - da * al));
  if (al === 255) return [...s];
  if (al === 0) return [...d];
  return [0, 1, 2].map((c) => div255(d[c] * (255 - al) + s[c] * al)).concat(da + div255((255 - da) * sa));
}

// The same picture on both sides: every channel moving, alpha too.
const PICTURE = "(i) => [(i * 73 + 11) % 256, (i * 151 + 40) % 256, (i * 7 + (i >> 9)) % 256, 128 + ((i * 29) % 128)]";
const pictureAt = eval(PICTURE);
function picture(w, h, opaque = false) {
  const out = new Uint8Array(w * h * 4);
  for (let i = 0; i < w * h; i++) {
    const px = pictureAt(i);
    if (opaque) px[3] = 255;
    out.set(px, i * 4);
  }
  return out;
}

// ffmpeg's RGBA picture of an RGBA picture through a graph, or of a raw file as it is.
function ffmpegRgba(rgba, w, h, graph, from = null) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "qn-engine-webgl-"));
  try {
    const input = from ? from.input : path.join(dir, "in");
    if (!from) writeFileSync(input, rgba);
    const size = from ? `${from.w}x${from.h}` : `${w}x${h}`;
    execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", from ? from.pixFmt : "rgba", "-s", size, "-i", input,
      ...(graph ? ["-vf", graph] : []), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", path.join(dir, "out")]);
    return new Uint8Array(readFileSync(path.join(dir, "out")));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Draws a frame and answers the output as base64 with its size.
const DRAW = `
  const [frame] = arguments;
  const e = window.__qnTest.engine;
  const drawn = e.engineDraw(new Uint8Array(frame), []);
  if (!drawn.ok) return { drawn };
  const bytes = await e.engineCompRead();
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return { drawn, size: e.compSize(), b64: btoa(text) };`;

const draw = async (session, frame) => {
  const r = await pageValue(session, DRAW, frame);
  assert.equal(r.drawn.ok, true, JSON.stringify(r.drawn));
  return { size: r.size, bytes: new Uint8Array(Buffer.from(r.b64, "base64")) };
};

function firstDiff(a, b, tolerance = 0) {
  if (a.length !== b.length) return `length ${a.length} vs ${b.length}`;
  for (let i = 0; i < a.length; i++) if (Math.abs(a[i] - b[i]) > tolerance) return `byte ${i}: ${a[i]} vs ${b[i]}`;
  return null;
}

describe("render engine on WebGL2", () => {
  let session;
  sharedProgram((s) => {
    session = s;
  });

  test("a machine without a graphics card is refused as a software adapter, then taken once allowed", async () => {
    // The engine's test hook arrives with its own chunk, just after the page's.
    await session.wait(() => session.executeScript("return !!window.__qnTest.engine"), 20000, "no engine test hook");
    const refused = await pageValue(session, "return await window.__qnTest.engine.ensureEngine(arguments[0]);", ON);
    assert.equal(refused.state, "none", JSON.stringify(refused));
    assert.match(refused.reason, /webgl2: software-adapter/);
    const ready = await pageValue(session, `
      const e = window.__qnTest.engine;
      e.allowSoftwareAdapter();
      return await e.ensureEngine(arguments[0]);`, ON);
    assert.equal(ready.state, "ready", JSON.stringify(ready));
    assert.equal(ready.backend, "webgl2");
    assert.equal(ready.report.software, true);
    assert.equal(ready.report.rgba16fRenderable, true);
    assert.ok(ready.report.maxTexture2d >= 4096, JSON.stringify(ready.report));
    console.log(`engine report: ${JSON.stringify(ready.report)} created in ${ready.createMs} ms`);
  });

  test("a frame with no segments reads back as its background colour exactly", async () => {
    const bg = [12, 34, 56, 200];
    const { size, bytes } = await draw(session, compiledFrame([], bg, { w: 8, h: 4 }));
    assert.deepEqual(size, [8, 4]);
    const want = new Uint8Array(8 * 4 * 4).map((_, i) => bg[i % 4]);
    assert.equal(firstDiff(bytes, want), null);
  });

  test("a picture uploaded by handle and placed at an integer offset reads back byte for byte", async () => {
    const [w, h, W, H, dx, dy] = [5, 3, 9, 6, 3, 2];
    const bg = [40, 80, 120, 255];
    for (const opaque of [true, false]) {
      const pic = picture(w, h, opaque);
      const ok = await pageValue(session, "return window.__qnTest.engine.engineSourceRgba(arguments[0], arguments[1], arguments[2], new Uint8Array(arguments[3]));", SOURCE, w, h, Array.from(pic));
      assert.equal(ok, true);
      const place = { kind: 37, src: SOURCE, uni: { 0: 0, 1: 0, 2: dx, 3: dy } };
      const { bytes } = await draw(session, compiledFrame([{ kind: 0, passes: [place] }], bg, { w: W, h: H }));
      const want = [];
      for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) {
        const [sx, sy] = [x - dx, y - dy];
        const inside = sx >= 0 && sy >= 0 && sx < w && sy < h;
        want.push(...(inside ? overlay8(bg, Array.from(pic.subarray((sy * w + sx) * 4, (sy * w + sx) * 4 + 4))) : bg));
      }
      assert.equal(firstDiff(bytes, Uint8Array.from(want)), null, `opaque ${opaque}`);
    }
  });

  test("an opaque picture placed in half, full and linear precision reads back as the same codes", async () => {
    const bg = [12, 34, 56, 255];
    const pic = Uint8Array.of(200, 100, 50, 255, 10, 20, 30, 255);
    await pageValue(session, "return window.__qnTest.engine.engineSourceRgba(arguments[0], 2, 1, new Uint8Array(arguments[1]));", SOURCE, Array.from(pic));
    const want = Uint8Array.from([...pic, ...bg, ...bg, ...bg, ...bg, ...bg, ...bg]);
    for (const precision of [0, 1, 17]) {
      const frame = compiledFrame([{ kind: 0, passes: [{ kind: 37, src: SOURCE }] }], bg, { w: 4, h: 2 }, { precision });
      const { bytes } = await draw(session, frame);
      assert.equal(firstDiff(bytes, want), null, `precision ${precision}`);
    }
  });

  test("a page canvas and a video frame become sources by handle and read back", async () => {
    const seen = await pageValue(session, `
      const e = window.__qnTest.engine;
      const c = Object.assign(document.createElement("canvas"), { width: 3, height: 2 });
      const g = c.getContext("2d");
      g.fillStyle = "rgb(200, 100, 50)";
      g.fillRect(0, 0, 3, 2);
      const frame = new VideoFrame(c, { timestamp: 0 });
      const sizes = [e.engineSource(21, c), e.engineSourceFrame(22, frame, true)];
      const read = async (h) => Array.from((await e.engineSourceRead(h)).slice(0, 4));
      return { sizes, pixels: [await read(21), await read(22)], has: e.engineSourceHas(22), dropped: e.engineSourceDrop([21, 22]) && !e.engineSourceHas(22) };`);
    assert.deepEqual(seen, { sizes: [[3, 2], [3, 2]], pixels: [[200, 100, 50, 255], [200, 100, 50, 255]], has: true, dropped: true });
  });

  test("a decoded I420 frame equals ffmpeg's conversion to RGBA, and the same frame as NV12 gives the same pixels", async () => {
    const [w, h] = [64, 36];
    const dir = mkdtempSync(path.join(os.tmpdir(), "qn-engine-yuv-"));
    try {
      const raw = (fmt) => {
        execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=${w}x${h}:rate=1`, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", fmt, path.join(dir, fmt)]);
        return Array.from(readFileSync(path.join(dir, fmt)));
      };
      const i420 = raw("yuv420p");
      const want = ffmpegRgba(new Uint8Array(0), 0, 0, null, { input: path.join(dir, "yuv420p"), pixFmt: "yuv420p", w, h });
      const got = await pageValue(session, `
        const [i420, nv12, w, h] = arguments;
        const e = window.__qnTest.engine;
        const read = async (h) => Array.from(await e.engineSourceRead(h));
        const planar = e.engineSourceYuv(31, new Uint8Array(i420), 0, w, h, Uint32Array.of(0, w * h, w * h + (w / 2) * (h / 2)), Uint32Array.of(w, w / 2, w / 2), 0, false, false);
        const semi = e.engineSourceYuv(32, new Uint8Array(nv12), 1, w, h, Uint32Array.of(0, w * h, 0), Uint32Array.of(w, w, 0), 0, false, false);
        const short = e.engineSourceYuv(33, new Uint8Array(10), 0, w, h, Uint32Array.of(0, w * h, w * h), Uint32Array.of(w, w / 2, w / 2), 0, false, false);
        return { ok: [planar, semi, short], i420: await read(31), nv12: await read(32) };`, i420, raw("nv12"), w, h);
      assert.deepEqual(got.ok, [true, true, false]);
      assert.equal(firstDiff(Uint8Array.from(got.i420), want), null);
      assert.equal(firstDiff(Uint8Array.from(got.nv12), want), null);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("a drawn frame reaches every output canvas the right way up", async () => {
    const frame = compiledFrame([{ kind: 0, passes: [{ kind: 37, src: SOURCE, uni: { 0: 2 } }] }], [0, 0, 255, 255], { w: 4, h: 4 });
    const seen = await pageValue(session, `
      const e = window.__qnTest.engine;
      e.engineSourceRgba(arguments[1], 2, 1, Uint8Array.of(255, 0, 0, 255, 0, 255, 0, 255));
      const outs = [0, 1].map(() => Object.assign(document.createElement("canvas"), { width: 4, height: 4 }));
      const drawn = e.engineDraw(new Uint8Array(arguments[0]), outs);
      const px = (c) => {
        const t = Object.assign(document.createElement("canvas"), { width: 4, height: 4 });
        const g = t.getContext("2d");
        g.drawImage(c, 0, 0);
        return [...g.getImageData(0, 0, 2, 1).data, ...g.getImageData(0, 3, 1, 1).data];
      };
      return { drawn, outs: outs.map(px), stats: e.engineOutStats() };`, frame, SOURCE);
    assert.equal(seen.drawn.ok, true, JSON.stringify(seen.drawn));
    for (const out of seen.outs) assert.deepEqual(out, [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255]);
    assert.equal(seen.stats.outputs, 2);
  });

  test("a 1920 × 1080 picture rotated by 90° equals ffmpeg's rotate filter", async () => {
    const [w, h] = [1920, 1080];
    const [ow, oh] = [h, w];
    const FIXP = 65536;
    const [c, s] = [0, 65536];
    const xi = Math.trunc((-(ow - 1) * c) / 2);
    const yi = Math.trunc(((ow - 1) * s) / 2);
    const xprime = Math.trunc((-(oh - 1) * s) / 2);
    const yprime = Math.trunc((-(oh - 1) * c) / 2);
    const x0 = xprime + xi + Math.trunc((FIXP * (w - 1)) / 2);
    const y0 = yprime + yi + Math.trunc((FIXP * (h - 1)) / 2);
    const split = (v) => [Math.floor(v / 65536), v - Math.floor(v / 65536) * 65536];
    const uni = { 0: c, 1: s, 2: w, 3: h };
    [uni[4], uni[5]] = split(x0);
    [uni[6], uni[7]] = split(y0);
    const uploaded = await pageValue(session, `
      const [w, h, src] = arguments;
      const at = ${PICTURE};
      const rgba = new Uint8Array(w * h * 4);
      for (let i = 0; i < w * h; i++) rgba.set(at(i), i * 4);
      return window.__qnTest.engine.engineSourceRgba(src, w, h, rgba);`, w, h, SOURCE);
    assert.equal(uploaded, true);
    const frame = compiledFrame([{ kind: 0, passes: [{ kind: 38, src: SOURCE, outW: ow, outH: oh, uni }] }], [0, 0, 0, 0], { w: ow, h: oh });
    const { size, bytes } = await draw(session, frame);
    assert.deepEqual(size, [ow, oh]);
    const want = ffmpegRgba(picture(w, h), w, h, "rotate=PI/2:c=none:ow=rotw(PI/2):oh=roth(PI/2)");
    assert.equal(firstDiff(bytes, want, 1), null);
  });

  test("a 1920 × 1080 picture resampled to 1280 × 720 equals ffmpeg's bicubic scaler", async () => {
    const [w, h, dw, dh] = [1920, 1080, 1280, 720];
    const uploaded = await pageValue(session, `
      const [w, h, src] = arguments;
      const at = ${PICTURE};
      const rgba = new Uint8Array(w * h * 4);
      for (let i = 0; i < w * h; i++) rgba.set(at(i), i * 4);
      return window.__qnTest.engine.engineSourceRgba(src, w, h, rgba);`, w, h, SOURCE);
    assert.equal(uploaded, true);
    // The picture copied into the frame as it is, then swscale's row and column passes.
    const copy = { kind: 37, src: SOURCE, uni: { 0: 2 } };
    const frame = compiledFrame([{ kind: 0, passes: [copy, ...scalePasses(w, h, dw, dh)] }], [0, 0, 0, 0], { w, h });
    const { size, bytes } = await draw(session, frame);
    assert.deepEqual(size, [dw, dh]);
    const want = ffmpegRgba(picture(w, h), w, h, `scale=${dw}:${dh}:flags=bicubic`);
    assert.equal(firstDiff(bytes, want, 1), null);
  });

  test("every pass kind, compositing, geometry, effect and colour, compiles and draws in this web view", async () => {
    await pageValue(session, "return window.__qnTest.engine.engineSourceRgba(arguments[0], 2, 2, new Uint8Array(16).fill(128));", SOURCE);
    const effectKinds = [1, 2, 3, 4, 5, 6, 7, 8, 21, 27, 28, 29, 30, 31, 33, 34, 36];
    const kinds = [20, 22, 23, 24, 25, 26, 32, 37, 38, 39, 43, 44, 45, ...effectKinds];
    const frames = kinds.map((kind) => compiledFrame([{ kind: 0, passes: [{ kind, src: SOURCE, table: new Array(33).fill(0), uni: { 0: 1 } }] }], [0, 0, 0, 255], { w: 4, h: 4 }));
    // Drawn one after another in one call: each draw compiles its pass, and a round trip per kind adds nothing.
    const drawn = await pageValue(session, `const out = [];
      for (const frame of arguments[0]) out.push(await window.__qnTest.engine.engineDraw(new Uint8Array(frame), []));
      return out;`, frames);
    kinds.forEach((kind, i) => assert.equal(drawn[i].ok, true, `kind ${kind}: ${JSON.stringify(drawn[i])}`));
    const health = await pageValue(session, "return window.__qnTest.engine.engineHealth();");
    // Earlier tests refused input on purpose (validation faults); no shader or pipeline may have failed.
    assert.deepEqual(health.faults.filter((f) => f.kind === "shader" || f.kind === "pipeline"), []);
  });

  test("the probes present and read back a solid colour", async () => {
    const seen = await pageValue(session, `
      const e = window.__qnTest.engine;
      return { shown: JSON.parse(e.presentProbe(10, 200, 30, 255)), read: e.readProbe(3, 2, 10, 200, 30, 128) };`);
    assert.equal(seen.shown.ok, true, JSON.stringify(seen.shown));
    assert.deepEqual(seen.read, new Array(6).fill([10, 200, 30, 128]).flat());
  });

  test("a lost context heals once; a second loss within 60 s exhausts the engine with its notice and log entry", async () => {
    const events = await pageValue(session, `
      const e = window.__qnTest.engine;
      const seen = [];
      const off = e.onEngineEvent((ev) => seen.push(ev.type));
      e.simulateLoss();
      const lost = e.engineState().state;
      const until = async (ok) => { for (let i = 0; i < 200 && !ok(); i++) await new Promise((r) => setTimeout(r, 50)); };
      await until(() => seen.includes("restored"));
      const healed = e.engineState().state;
      e.simulateLoss();
      await until(() => seen.includes("exhausted"));
      off();
      await e.flushActionLog();
      return { lost, healed, seen, after: e.engineState(), notice: e.notice() };`);
    assert.equal(events.lost, "lost", JSON.stringify(events));
    assert.equal(events.healed, "ready", JSON.stringify(events));
    const at = (t) => events.seen.indexOf(t);
    assert.ok(at("lost") >= 0 && at("lost") < at("restored") && at("restored") < at("fallback") && at("fallback") < at("exhausted"), JSON.stringify(events.seen));
    assert.equal(events.after.state, "none");
    assert.equal(events.after.reason, "exhausted: webgl2-repeat-loss");
    assert.match(events.notice ?? "", /Новый движок рисования выключен до перезапуска/);
    const log = await invokeValue(session, "actionlog_snapshot", {});
    const fallback = log.find((x) => x.name === "render.fallback");
    assert.ok(fallback, JSON.stringify(log.slice(-10)));
    assert.match(fallback.detail, /cause=repeat-loss/);
  });
});
