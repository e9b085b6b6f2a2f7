// @vitest-environment node
import { describe, expect, it } from "vitest";
import { sourcePlanes } from "./sourcePlanes";

// The GPU export's 8-bit conversion of I420 in BT.709 full range (swscale's
// integer arithmetic): what the engine makes of the planes.
function engineRgba(planes: Uint8Array, w: number, h: number): Uint8Array {
  const mulhi = (a: number, b: number) => (a * b) >> 16;
  const s16 = (x: number) => Math.min(32767, Math.max(-32768, x));
  const c = (x: number) => Math.min(255, Math.max(0, x));
  const out = new Uint8Array(w * h * 4);
  const luma = w * h;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const j = (y >> 1) * (w / 2) + (x >> 1);
      const l = mulhi(planes[y * w + x]! * 8, 8192);
      const cb = planes[luma + j]! * 8 - 1024;
      const cr = planes[luma + luma / 4 + j]! * 8 - 1024;
      const p = (y * w + x) * 4;
      out[p] = c(s16(l + mulhi(cr, 12901)));
      out[p + 1] = c(s16(s16(l + mulhi(cb, -1534)) + mulhi(cr, -3835)));
      out[p + 2] = c(s16(l + mulhi(cb, 15201)));
      out[p + 3] = 255;
    }
  }
  return out;
}

function psnr(a: Uint8Array, b: Uint8Array): number {
  let sum = 0;
  let n = 0;
  for (let i = 0; i < a.length; i++) {
    if (i % 4 === 3) continue;
    sum += (a[i]! - b[i]!) ** 2;
    n++;
  }
  return sum === 0 ? Infinity : 10 * Math.log10((255 * 255) / (sum / n));
}

const W = 64;
const H = 36;
const filled = (w: number, h: number, px: (x: number, y: number) => [number, number, number, number]) => {
  const out = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) out.set(px(x, y), (y * w + x) * 4);
  return out;
};

describe("a decoded picture as I420 planes", () => {
  it("has no planes with any transparency, an odd size or bytes that are not the picture", () => {
    const opaque = filled(W, H, () => [10, 20, 30, 255]);
    expect(sourcePlanes(opaque, W, H)).toHaveLength(W * H * 1.5);
    const holed = opaque.slice();
    holed[4 * 100 + 3] = 254;
    expect(sourcePlanes(holed, W, H)).toBeNull();
    expect(sourcePlanes(filled(5, 4, () => [0, 0, 0, 255]), 5, 4)).toBeNull();
    expect(sourcePlanes(filled(4, 3, () => [0, 0, 0, 255]), 4, 3)).toBeNull();
    expect(sourcePlanes(opaque.subarray(4), W, H)).toBeNull();
  });

  it("lays out Y, U, V with the codes of flat colours", () => {
    const cases: [[number, number, number], [number, number, number]][] = [
      [[255, 255, 255], [255, 128, 128]],
      [[0, 0, 0], [0, 128, 128]],
      [[255, 0, 0], [54, 99, 255]],
      [[0, 0, 255], [18, 255, 116]],
    ];
    for (const [rgb, yuv] of cases) {
      const planes = sourcePlanes(filled(4, 2, () => [...rgb, 255]), 4, 2)!;
      expect(Array.from(planes), rgb.join()).toEqual([...Array(8).fill(yuv[0]), yuv[1], yuv[1], yuv[2], yuv[2]]);
    }
  });

  it("comes back from the engine's conversion as the same picture", () => {
    // Smooth colour ramps, as a photograph: within a code or two everywhere.
    const smooth = filled(W, H, (x, y) => [x * 3, 40 + y * 4, 230 - x - y * 2, 255]);
    const back = engineRgba(sourcePlanes(smooth, W, H)!, W, H);
    expect(psnr(smooth, back)).toBeGreaterThan(40);
    let worst = 0;
    for (let i = 0; i < smooth.length; i++) worst = Math.max(worst, Math.abs(smooth[i]! - back[i]!));
    expect(worst).toBeLessThanOrEqual(6);
    // Grey keeps its every code: full range luma, neutral chroma.
    const grey = filled(256, 2, (x) => [x, x, x, 255]);
    expect(Array.from(engineRgba(sourcePlanes(grey, 256, 2)!, 256, 2))).toEqual(Array.from(grey));
  });
});
