// One compiled frame rendered by the native engine from the page: a layer
// with a half-transparent source laid over and shifted, closed and kept, then
// laid over the background, against the 8-bit over computed here; effect
// chains (color, pixelize, the compute blur) on an opaque picture against
// Debian's ffmpeg; and a frame the engine refuses.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { compiledFrame as writeFrame } from "../lib/compiled-frame.js";
import { inPage, sharedProgram } from "../lib/session.js";

const W = 6;
const H = 4;
const compiledFrame = (segments, bg, frameSize = { w: W, h: H }) => writeFrame(segments, bg, frameSize);
const SOURCE = 5;
const KEPT = 7;

const div255 = (x) => ((x + 128) * 257) >> 16;

// overlay=0:0:format=rgb: s over d, in integers.
function overlay8(d, s) {
  const da = d[3];
  const sa = s[3];
  let al = sa;
  if (al !== 0 && al !== 255) al = Math.trunc((al * 65025) / (255 * (al + da) - da * al));
  if (al === 255) return [...s];
  if (al === 0) return [...d];
  return [0, 1, 2].map((c) => div255(d[c] * (255 - al) + s[c] * al)).concat(da + div255((255 - da) * sa));
}

function sourcePicture() {
  const rgba = [];
  for (let i = 0; i < W * H; i++) rgba.push((i * 37) % 256, (i * 91 + 20) % 256, 255 - ((i * 53) % 256), 128);
  return rgba;
}

// The layer is clear, so the source lands as it is; shifted one pixel right
// with a transparent edge; then laid over the background.
function reference(source, bg) {
  const out = [];
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const from = x - 1;
      const layer = from < 0 ? [0, 0, 0, 0] : overlay8([0, 0, 0, 0], source.slice((y * W + from) * 4, (y * W + from) * 4 + 4));
      out.push(...overlay8(bg, layer));
    }
  }
  return out;
}

// The filters of the export graph on one RGBA picture: ffmpeg runs them on
// gbrap (planes G, B, R, A), as the engine's goldens do.
function ffmpegRgba(rgba, w, h, graph) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "qn-gpu-frame-"));
  try {
    const n = w * h;
    const order = [1, 2, 0, 3];
    const planes = new Uint8Array(n * 4);
    for (let p = 0; p < 4; p++) for (let i = 0; i < n; i++) planes[p * n + i] = rgba[i * 4 + order[p]];
    writeFileSync(path.join(dir, "in"), planes);
    // One filter thread: gblur's result changes with how its rows are sliced among threads.
    execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-y", "-filter_threads", "1", "-f", "rawvideo", "-pix_fmt", "gbrap", "-s", `${w}x${h}`,
      "-i", path.join(dir, "in"), "-vf", graph, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gbrap",
      path.join(dir, "out")]);
    const out = readFileSync(path.join(dir, "out"));
    const planeOf = [2, 0, 1, 3]; // R, G, B, A
    const back = [];
    for (let i = 0; i < n; i++) for (let c = 0; c < 4; c++) back.push(out[planeOf[c] * n + i]);
    return back;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// An opaque picture with every channel moving.
function opaquePicture(w, h) {
  const rgba = [];
  for (let i = 0; i < w * h; i++) rgba.push((i * 73 + 11) % 256, (i * 151 + 40) % 256, (i * i * 7 + 3) % 256, 255);
  return rgba;
}

// gblur's ν, boundary scale and postscale for one step, as the filter
// derives them in float from sigma.
function gblurWords(sigma) {
  const lambda = Math.fround(Math.fround(sigma) * Math.fround(sigma)) / 2;
  const dnu = (1 + 2 * lambda - Math.sqrt(1 + 4 * lambda)) / (2 * lambda);
  const axis = Math.fround(dnu / lambda);
  return { nu: Math.fround(dnu), boundary: Math.fround(1 / (1 - dnu)), postscale: Math.fround(axis * axis) };
}

const render = (session, sources, frame) =>
  inPage(session, `
    const [sources, frame] = arguments;
    const pictures = sources.map((s) => ({ ...s, rgba: new Uint8Array(s.rgba) }));
    const codes = await window.__qnTest.renderTestFrame(pictures, new Uint8Array(frame));
    return Array.from(codes);
  `, sources, frame);

describe("GPU frame", () => {
  let session;
  sharedProgram((s) => {
    session = s;
  });

  test("a kept layer laid over the background equals the 8-bit over", async () => {
    const bg = [30, 60, 90, 255];
    const source = sourcePicture();
    const over = (src) => ({ kind: 25, src, uni: { 0: 11 } });
    const shift = { kind: 26, uni: { 0: 1, 2: 1, 4: 1, 6: 1 } };
    const frame = compiledFrame([
      { kind: 1, w: W, h: H },
      { kind: 0, passes: [over(SOURCE), shift] },
      { kind: 2, out: KEPT },
      { kind: 0, passes: [over(KEPT)] },
    ], bg);
    const answer = await render(session, [{ handle: SOURCE, width: W, height: H, rgba: source }], frame);
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(answer.value, reference(source, bg));
  });

  test("effect chains on an opaque picture equal lutrgb with colorchannelmixer, pixelize and gblur", async () => {
    const w = 16;
    const h = 12;
    const size = { w, h };
    const picture = opaquePicture(w, h);
    const sources = [{ handle: SOURCE, width: w, height: h, rgba: picture }];
    const over = { kind: 25, src: SOURCE, uni: { 0: 11 } };
    const run = async (passes) => {
      const answer = await render(session, sources, compiledFrame([{ kind: 0, passes: [over, ...passes] }], [0, 0, 0, 255], size));
      assert.equal(answer.ok, true, JSON.stringify(answer));
      return answer.value;
    };

    const color = { kind: 1, uni: { 0: 1.25, 1: 0.75, 2: 1.5, 3: 0.25, 4: 0.75, 5: 0.125, 6: 0.125, 7: 1, 8: 0.25, 9: 0.5,
      10: 0.25, 12: 0.0625, 13: 0.4375, 14: 0.5, 16: 1, 17: 1.25 } };
    assert.deepEqual(await run([color]), ffmpegRgba(picture, w, h,
      "lutrgb=r=val*1.25+0.5:g=val*0.75+0.5:b=val*1.5+0.5," +
      "lutrgb=r=(val-128)*1.25+128+0.5:g=(val-128)*1.25+128+0.5:b=(val-128)*1.25+128+0.5," +
      "colorchannelmixer=rr=0.75:rg=0.125:rb=0.125:gr=0.25:gg=0.5:gb=0.25:br=0.0625:bg=0.4375:bb=0.5"));

    const n = 5;
    const pixelize = [
      { kind: 29, uni: { 0: n }, out: 9, outW: Math.ceil(w / n), outH: Math.ceil(h / n) },
      { kind: 30, uni: { 0: n }, in: 9, outW: w, outH: h },
    ];
    assert.deepEqual(await run(pixelize), ffmpegRgba(picture, w, h, `pixelize=w=${n}:h=${n}:m=avg`));

    const g = gblurWords(2);
    const blurWords = { 0: w, 1: h, 2: 0, 3: g.nu, 4: g.boundary, 5: g.postscale, 6: 0, 7: 1, 8: 1, 9: 1, 10: 1, 11: 1 };
    const blur = [
      { kind: 20, out: 9 },
      { kind: 40, in: 9, uni: blurWords },
      { kind: 41, in: 9, uni: blurWords },
      { kind: 42, in: 9, out: 10, outW: w, outH: h, uni: blurWords },
      { kind: 20, in: 10 },
    ];
    assert.deepEqual(await run(blur), ffmpegRgba(picture, w, h, "gblur=sigma=2:steps=1"));
  });

  test("a frame that opens with a pop is refused with the engine's text", async () => {
    const answer = await render(session, [], compiledFrame([{ kind: 2 }], [0, 0, 0, 255]));
    assert.equal(answer.ok, false);
    assert.equal(answer.error, "отрезок 0: POP без PUSH");
  });
});
