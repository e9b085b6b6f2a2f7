// Plain-code references of the GPU effects, in float on straight code
// 0..255: `pixel` for effects of one pixel, `frameRef` for whole frames.
// The parity program compares the engine's passes and the encoder's
// filter against them.
import { hexRgb } from "../../montage/effects/colour";
import { balanceCdl, colorGains, curvePoints, dirblurOffsets } from "../../montage/effects/filters";
import { num } from "../../montage/effects/numbers";
import { vignetteRaster } from "../../montage/effects/vignette";
import type { ClipObject } from "../../montage/clip";
import { curveNodes, grainAt, grainOf, huePixel, hueRotation, levelSet, saturationRows, vibranceIntensity, vibrancePixel } from "./packers/colourFamily";
import { chromaShift, waveTable } from "./packers/distort";
import { LUMA_709 } from "./layouts";
import { noiseAt, type NoiseComponent } from "./noise";
import { scalerRgb, scalerYuv } from "./yuv601";
import type { FxImage } from "./passes";
import { mosaicSide } from "./packers/stylize";
import { blank, c01, c255, gblurRef, mapFrame, sample, type FrameRef, type PixelRef, type Px, type RefFrame } from "./references/frame";
import { radialChroma, flare, leaks, tdisplace, texture } from "./references/distort";
import { choker, key, rough } from "./references/key";
import { paint } from "./references/paint";
import { glow, halation, ishadow, progblur, shadow } from "./references/stylize";

export { gblurRef, type FrameRef, type PixelRef, type Px, type RefFrame, type RefOptions } from "./references/frame";

export function refFrame(img: FxImage): RefFrame {
  return { w: img.w, h: img.h, data: Float64Array.from(img.data) };
}

/** Rounds a reference to RGBA8. */
export function toImage(f: RefFrame): FxImage {
  return { w: f.w, h: f.h, data: Uint8ClampedArray.from(f.data, (v) => Math.round(v)) };
}

/** Piecewise-linear lookup in 33 nodes, as the shader's table reads. */
function tabAt(nodes: readonly number[], x: number): number {
  const q = c01(x) * 32;
  const i = Math.min(Math.floor(q), 31);
  return nodes[i]! + (nodes[i + 1]! - nodes[i]!) * (q - i);
}

const mapRgb = (px: Px, f: (rgb: number[]) => number[]): Px => {
  const out = f([px[0] / 255, px[1] / 255, px[2] / 255]).map((v) => c01(v) * 255);
  return [out[0]!, out[1]!, out[2]!, px[3]];
};

function colorPixel(fx: ClipObject, px: Px, curvesOnly: boolean): Px {
  const gains = curvesOnly ? [1, 1, 1] : colorGains(fx);
  const contrast = curvesOnly ? 0 : num(fx.contrast, 0, -1, 1);
  const sat = curvesOnly ? 0 : num(fx.saturation, 0, -1, 1);
  const curves = ["r", "g", "b"].map((c) => curvePoints(fx, c));
  return mapRgb(px, (rgb) => {
    let v = rgb.map((x, i) => c01(x * gains[i]!));
    if (Math.abs(contrast) > 0.001) v = v.map((x) => c01((x - 0.5) * (1 + contrast) + 0.5));
    if (Math.abs(sat) > 0.001) v = saturationRows(sat).map((row) => c01(row[0]! * v[0]! + row[1]! * v[1]! + row[2]! * v[2]!));
    return v.map((x, i) => (curves[i] ? c01(tabAt(curveNodes(curves[i]!), x)) : x));
  });
}

/** Grey grain: the grain on the luma of the scaler's YUV, and back to RGB. */
function greyGrain(comp: NoiseComponent, f: RefFrame, x: number, y: number): number[] {
  const i = (y * f.w + x) * 4;
  const [luma, cu, cv] = scalerYuv([0, 1, 2].map((c) => Math.round(f.data[i + c]!)));
  return scalerRgb(noiseAt(comp, luma, x, y), cu - 128, cv - 128).map((v) => c255(Math.round(v)));
}

function encoderHue(fx: ClipObject, px: Px): Px {
  const k = hueRotation(fx);
  if (!k) return px;
  return mapRgb(px, (rgb) => huePixel(k, rgb.map((v) => v * 255)).map((v) => v / 255));
}

function levelsPixel(fx: ClipObject, px: Px): Px {
  const s = levelSet(fx);
  return mapRgb(px, (rgb) =>
    rgb.map((v) => {
      const t = c01((v - s.inB) / (s.inW - s.inB));
      const g = s.gamma === 1 ? t : t <= 0 ? 0 : Math.pow(t, 1 / s.gamma);
      return s.outB + (s.outW - s.outB) * g;
    }),
  );
}

function balancePixel(fx: ClipObject, px: Px): Px {
  const { slope, offset, power } = balanceCdl(fx);
  return mapRgb(px, (rgb) => rgb.map((v) => {
    const x = c01(v * slope + offset);
    return x <= 0 ? 0 : Math.pow(x, power);
  }));
}

function tonePixel(stops: [number, number, number][], amount: number, px: Px): Px {
  const c = stops.map((s) => s.map((v) => v / 255));
  return mapRgb(px, (rgb) => {
    const lum = c01(LUMA_709[0] * rgb[0]! + LUMA_709[1] * rgb[1]! + LUMA_709[2] * rgb[2]!);
    return rgb.map((v, i) => {
      let tone: number;
      if (c.length === 2) tone = c[0]![i]! + (c[1]![i]! - c[0]![i]!) * lum;
      else if (lum < 0.5) tone = c[0]![i]! + (c[1]![i]! - c[0]![i]!) * 2 * lum;
      else tone = c[1]![i]! + (c[2]![i]! - c[1]![i]!) * (2 * lum - 1);
      return c01(tone) * amount + v * (1 - amount);
    });
  });
}

const PIXEL: Record<string, PixelRef> = {
  color: (fx, px) => colorPixel(fx, px, false),
  curves: (fx, px) => colorPixel(fx, px, true),
  hue: (fx, px) => encoderHue(fx, px),
  levels: (fx, px) => levelsPixel(fx, px),
  balance: (fx, px) => balancePixel(fx, px),
  vibrance: (fx, px) => mapRgb(px, ([r, g, b]) => vibrancePixel(vibranceIntensity(fx), r!, g!, b!)),
  tint: (fx, px) => tonePixel([hexRgb(fx.shadow, "#1b2a4a"), hexRgb(fx.high, "#ffe6c4")], num(fx.amount, 0.8, 0, 1), px),
  tritone: (fx, px) => tonePixel([hexRgb(fx.shadow, "#101828"), hexRgb(fx.mid, "#6e5b8a"), hexRgb(fx.high, "#ffe9c9")], num(fx.amount, 0.8, 0, 1), px),
  invert: (_fx, px) => [255 - px[0], 255 - px[1], 255 - px[2], px[3]],
  posterize: (fx, px) => {
    const n = Math.round(num(fx.levels, 6));
    if (n < 2) return px;
    const k = Math.min(32, n);
    const f = (v: number) => (Math.min(k - 1, Math.max(0, Math.floor((v / 255) * k))) * 255) / (k - 1);
    return [f(px[0]), f(px[1]), f(px[2]), px[3]];
  },
  fill: (fx, px) => {
    const a = num(fx.amount, 1, 0, 1);
    if (a <= 0.001) return px;
    const rgb = hexRgb(fx.color, "#ffffff");
    return [rgb[0] * a + px[0] * (1 - a), rgb[1] * a + px[1] * (1 - a), rgb[2] * a + px[2] * (1 - a), px[3]];
  },
};

function perPixel(ref: PixelRef): FrameRef {
  return (fx, f, o) => {
    const out = blank(f.w, f.h);
    for (let i = 0; i < f.w * f.h; i++) {
      const px = ref(fx, [f.data[4 * i]!, f.data[4 * i + 1]!, f.data[4 * i + 2]!, f.data[4 * i + 3]!], o);
      out.data.set(px, 4 * i);
    }
    return out;
  };
}

const FRAME: Record<string, FrameRef> = {
  blur: (fx, f) => gblurRef(f, num(fx.sigma, 8, 0, 1024)),
  sharpen: (fx, f) => {
    const k = num(fx.amount, 0.5, 0, 3);
    if (k <= 0) return f;
    const b = gblurRef(f, 1);
    return { ...f, data: f.data.map((v, i) => c255(v * (1 + k) - b.data[i]! * k)) };
  },
  mosaic: (fx, f) => {
    const n = mosaicSide(fx);
    if (!n) return f;
    const out = blank(f.w, f.h);
    for (let by = 0; by < f.h; by += n)
      for (let bx = 0; bx < f.w; bx += n) {
        const bw = Math.min(n, f.w - bx), bh = Math.min(n, f.h - by);
        for (let c = 0; c < 4; c++) {
          let s = 0;
          for (let y = by; y < by + bh; y++) for (let x = bx; x < bx + bw; x++) s += f.data[(y * f.w + x) * 4 + c]!;
          for (let y = by; y < by + bh; y++) for (let x = bx; x < bx + bw; x++) out.data[(y * f.w + x) * 4 + c] = s / (bw * bh);
        }
      }
    return out;
  },
  dirblur: (fx, f) => {
    const offs = dirblurOffsets(fx);
    if (!offs.length) return f;
    return mapFrame(f, (x, y, c) => {
      let s = 0;
      for (const [dx, dy] of offs) {
        const sx = x - dx, sy = y - dy;
        if (sx >= 0 && sy >= 0 && sx < f.w && sy < f.h) s += f.data[(sy * f.w + sx) * 4 + c]!;
      }
      return s / offs.length;
    });
  },
  wave: (fx, f, o) => {
    const t = waveTable(fx, f.w, f.h, o.t ?? 0);
    if (!t) return f;
    const dir = Math.round(num(fx.dir, 0, 0, 2));
    return mapFrame(f, (x, y, c) => {
      if (c === 3) return f.data[(y * f.w + x) * 4 + 3]!;
      const X = dir === 1 || dir === 2 ? x + t[f.w + y]! : x;
      const Y = dir === 0 || dir === 2 ? y + t[x]! : y;
      return sample(f, X, Y, c);
    });
  },
  chroma: (fx, f) => {
    if (fx.mode === "radial") return radialChroma(fx, f);
    const s = chromaShift(fx);
    if (!s) return f;
    const taps = s.taps.length ? s.taps : [[-s.dx, -s.dy, s.dx, s.dy] as const];
    return mapFrame(f, (x, y, c) => {
      if (c === 1 || c === 3) return f.data[(y * f.w + x) * 4 + c]!;
      let sum = 0;
      for (const t of taps) sum += c === 0 ? sample(f, x + t[0], y + t[1], 0) : sample(f, x + t[2], y + t[3], 2);
      return sum / taps.length;
    });
  },
  noise: (fx, f, o) => {
    const g = grainOf(fx, !!o.export);
    if (!g) return f;
    const comps = grainAt(g, Math.max(0, Math.floor(o.frame ?? 0)), f.h);
    // Planes in the encoder's planar order: green, blue, red, alpha.
    const plane = [2, 0, 1, 3];
    return mapFrame(f, (x, y, c) => {
      const v = Math.round(f.data[(y * f.w + x) * 4 + c]!);
      if (g.grey) return c === 3 ? v : greyGrain(comps[0]!, f, x, y)[c]!;
      return noiseAt(comps[plane[c]!]!, v, x, y);
    });
  },
  vignette: (fx, f, o) => {
    const img = o.image ?? vignetteRaster(fx, f.w, f.h);
    return mapFrame(f, (x, y, c) => {
      const i = (y * f.w + x) * 4;
      const p = img.data[i + 3]! / 255;
      const a = f.data[i + 3]! / 255;
      const oa = p + a * (1 - p);
      if (oa <= 0) return 0;
      if (c === 3) return oa * 255;
      return c255((img.data[i + c]! * p + f.data[i + c]! * a * (1 - p)) / oa);
    });
  },
  glow,
  halation,
  shadow,
  ishadow,
  progblur,
  choker,
  rough,
  key,
  tdisplace,
  fractal: texture,
  turb: texture,
  voronoi: texture,
  leaks,
  flare,
  paint,
};

export function pixelRefOf(type: string): PixelRef | null {
  return PIXEL[type] ?? null;
}

export function frameRefOf(type: string): FrameRef | null {
  if (FRAME[type]) return FRAME[type]!;
  const px = PIXEL[type];
  return px ? perPixel(px) : null;
}
