// One compiled frame rendered by the native engine from the page: a layer
// with a half-transparent source laid over and shifted, closed and kept, then
// laid over the background, against the 8-bit over computed here; and a
// frame the engine refuses.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { inPage, sharedProgram } from "../lib/session.js";

const W = 6;
const H = 4;
const SOURCE = 5;
const KEPT = 7;

// A compiled frame: "QNCF1", then meta words, uni floats, tables, images.
function compiledFrame(segments, bg) {
  const meta = [4, W, H, 2, 0, 1, ...bg, segments.length];
  const uni = [];
  for (const seg of segments) {
    meta.push(seg.kind, seg.w ?? 0, seg.h ?? 0, 0, 0, 0, 0, seg.out ?? 0, (seg.passes ?? []).length);
    for (const pass of seg.passes ?? []) {
      meta.push(pass.kind, 0, 0, 0, 0, 0, 0, 0, 0, 0, pass.src ?? 0);
      const words = new Array(44).fill(0);
      for (const [i, v] of Object.entries(pass.uni)) words[Number(i)] = v;
      words[40] = 1; // 8-bit mode
      uni.push(...words);
    }
  }
  const sections = [new Uint32Array(meta), new Float32Array(uni), new Float32Array(0), new Uint8Array(0)];
  const size = 5 + sections.reduce((n, s) => n + 4 + s.byteLength, 0);
  const body = new Uint8Array(size);
  const view = new DataView(body.buffer);
  body.set([0x51, 0x4e, 0x43, 0x46, 0x31]);
  let at = 5;
  for (const section of sections) {
    view.setUint32(at, section.byteLength, true);
    body.set(new Uint8Array(section.buffer, section.byteOffset, section.byteLength), at + 4);
    at += 4 + section.byteLength;
  }
  return Array.from(body);
}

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

  test("a frame that opens with a pop is refused with the engine's text", async () => {
    const answer = await render(session, [], compiledFrame([{ kind: 2 }], [0, 0, 0, 255]));
    assert.equal(answer.ok, false);
    assert.equal(answer.error, "отрезок 0: POP без PUSH");
  });
});
