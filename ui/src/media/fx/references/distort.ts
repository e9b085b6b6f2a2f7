// References of the radial aberration, the displacement and the generated
// pictures laid onto the layer through the effect image.
import type { ClipObject } from "../../../montage/clip";
import { flareOp, radialTaps } from "../packers/distort";
import { BLEND_OP, type FxImage } from "../passes";
import { blendPx, imagePx, mapFrame, pixels, sample, type FrameRef, type RefFrame } from "./frame";

/** Red sampled outward and blue inward from the centre, each the mean of its samples; green and alpha stay. */
export function radialChroma(fx: ClipObject, f: RefFrame): RefFrame {
  const { cx, cy, scales } = radialTaps(fx, f.w, f.h);
  const mean = (x: number, y: number, c: 0 | 2) => {
    let sum = 0;
    for (const s of scales) {
      const k = s[c === 0 ? 0 : 1];
      sum += sample(f, cx + (x - cx) * k, cy + (y - cy) * k, c);
    }
    return sum / scales.length;
  };
  return mapFrame(f, (x, y, c) => (c === 0 || c === 2 ? mean(x, y, c) : f.data[(y * f.w + x) * 4 + c]!));
}

/** The colour from the image's red and green moves, alpha from its alpha's; beyond the picture its edge repeats, as the encoder's displace smears it. */
export const tdisplace: FrameRef = (_fx, f, o) => {
  const img = o.image;
  if (!img) return f;
  return mapFrame(f, (x, y, c) => {
    const m = imagePx(img, x, y);
    const sx = Math.min(f.w - 1, Math.max(0, x + (c === 3 ? m[3] : m[0]) - 128));
    const sy = Math.min(f.h - 1, Math.max(0, y + (c === 3 ? m[3] : m[1]) - 128));
    return f.data[(sy * f.w + sx) * 4 + c]!;
  });
};

/** The image blended onto the picture by one operation, the picture's alpha kept. */
function laid(f: RefFrame, img: FxImage | null | undefined, op: number): RefFrame {
  if (!img) return f;
  return pixels(f, (p, x, y) => {
    const r = blendPx(op, p, imagePx(img, x, y));
    return [r[0], r[1], r[2], p[3]];
  });
}

/** A generated texture's colour with the layer's alpha. */
export const texture: FrameRef = (_fx, f, o) => laid(f, o.image, BLEND_OP.pickmask);
export const leaks: FrameRef = (_fx, f, o) => laid(f, o.image, BLEND_OP.screen);
export const flare: FrameRef = (fx, f, o) => laid(f, o.image, flareOp(fx));
