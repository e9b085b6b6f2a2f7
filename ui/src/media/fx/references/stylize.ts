// References of the glows, the shadows and the progressive blur: the packers'
// steps on whole frames, with their parameters read by the packers' helpers.
import { glowParams, ishadowParams } from "../../../montage/effects/filters";
import { num } from "../../../montage/effects/numbers";
import type { ClipObject } from "../../../montage/clip";
import { blurSigma } from "../blur";
import { dec } from "../packers/ops";
import { shadowParams } from "../packers/stylize";
import { alphaCopy, c255, cropFrame, gblurRef, imagePx, merge, overPx, padFrame, pixels, screen, shiftFrame, type FrameRef, type Px, type RefFrame } from "./frame";

/** Threshold, blur, tint and screen over the picture; the picture's alpha stays. */
function glowLike(fx: ClipObject, f: RefFrame): RefFrame {
  const p = glowParams(fx);
  if (!p) return f;
  const lo = dec(255 * p.T);
  const span = dec(1 - p.T);
  const thr = (v: number) => c255((v - lo) / span);
  const bright = pixels(f, (a) => [thr(a[0]), thr(a[1]), thr(a[2]), a[3]]);
  const soft = gblurRef(bright, blurSigma(p.radius));
  const gain = p.tint.map((t) => dec(t * p.intensity));
  return merge(f, soft, (a, c) => [0, 1, 2].map((i) => screen(a[i]!, c255(c[i]! * gain[i]!))).concat(a[3]) as Px);
}

export const glow: FrameRef = (fx, f) => glowLike({ ...fx, type: "glow" }, f);
export const halation: FrameRef = (fx, f) => glowLike({ ...fx, type: "halation" }, f);

/** The picture over its blurred, moved silhouette, in a frame grown by the shadow's margin as the filter pads it. */
export const shadow: FrameRef = (fx, f) => {
  const p = shadowParams(fx);
  if (!p) return f;
  const grown = padFrame(f, p.m);
  const [r, g, b] = p.rgb;
  const silhouette = pixels(grown, (a) => [r, g, b, a[3] * p.op]);
  const cast = shiftFrame(gblurRef(silhouette, blurSigma(p.s)), p.dx, p.dy);
  return merge(cast, grown, overPx);
};

const cut = (v: number) => c255((v - 178.5) * 8);

/** The shadow's colour inside the matte, its strength the blurred inverted (spread or moved) matte. */
export const ishadow: FrameRef = (fx, f) => {
  const p = ishadowParams(fx);
  if (!p) return f;
  const matte = alphaCopy(f);
  let edge = p.spread > 0 ? pixels(gblurRef(matte, blurSigma(p.spread)), (v) => v.map(cut) as Px) : matte;
  // Moved before the inversion: what comes in is white after it, as the graph pads the inverted matte.
  if (p.dx || p.dy) edge = shiftFrame(edge, p.dx, p.dy);
  const outside = gblurRef(pixels(edge, (v) => v.map((c) => 255 - c) as Px), blurSigma(p.s));
  const op = dec(p.opacity);
  const [r, g, b] = p.rgb;
  // "v × opacity + 0.5" is a lookup: the packer's table and the encoder's lut both truncate it.
  return merge(f, outside, (a, o) => overPx(a, [r, g, b, c255(Math.floor(((o[0] * a[3]) / 255) * op + 0.5))]));
};

/** Blurred with the edge repeated outward over the margin the packer gives the layer. */
const smeared = (f: RefFrame, sigma: number, m: number): RefFrame => cropFrame(gblurRef(padFrame(f, m, true), blurSigma(sigma)), m);

/** The mask's channels mix the two blurs channel by channel. */
export const progblur: FrameRef = (fx, f, o) => {
  const img = o.image;
  const from = num(fx.from, 0, 0, 100);
  const to = num(fx.to, 24, 0, 100);
  if (!img || Math.max(from, to) < 0.5) return f;
  const m = Math.ceil((3 * Math.max(from, to)) / 2);
  const near = smeared(f, from / 2, m);
  const far = smeared(f, to / 2, m);
  return merge(near, far, (a, b, x, y) => {
    const k = imagePx(img, x, y);
    return a.map((v, i) => (v * (255 - k[i]!) + b[i]! * k[i]!) / 255) as Px;
  });
};
