// The pass builder the effect packers write with, and the numbers the
// render engine shares with them: pass kinds, copy modes and roundings,
// blend operations. Uniforms are 11 vec4 slots (44 floats); the engine fills
// the rest of its uniform block itself.

export const PASS = {
  copy: 20, fir: 21, down2: 22, up: 23, lut: 24, blend: 25, shift: 26, geq: 27, displace: 28, pixsum: 29,
  pixfill: 30, dirmix: 31, yuv: 32, key: 33, gen: 34, scan: 36, place: 37, rotate: 38, conv: 39,
  iirrows: 40, iircols: 41, iirout: 42, swsh: 43, swsv: 44, mblur: 45,
} as const;

/** Shader kinds of the colour family. */
export const SHADER = { color: 1, hue: 2, levels: 3, balance: 4, vibrance: 5, tone: 6, vignette: 7, noise: 8 } as const;

/** The engine's shader name of each colour kind. */
export const SHADER_NAME: Readonly<Record<number, string>> = Object.fromEntries(Object.entries(SHADER).map(([k, v]) => [v, `fx_${k}`]));

export const COPY_MODE = { plain: 0, premultiply: 1, unpremultiply: 2, alpha: 3, opaque: 4, red: 5 } as const;
export const ROUNDING = { none: 0, round: 1, trunc: 2 } as const;

export const BLEND_OP = {
  normal: 0, screen: 1, multiply: 2, darken: 3, sharpen: 4, overlay: 5, alphamerge: 6, maskedmerge: 7, pickmask: 8,
  addition: 9, lighten: 10, over: 11, hardlight: 12, difference: 13, exclusion: 14, dodge: 15, burn: 16,
} as const;

export type BlendOpName = keyof typeof BLEND_OP;

/** Layer blend modes by operation name; the registry's BLEND_OPERATION gives the name of each mode id. */
export const LAYER_BLEND_OPS: readonly BlendOpName[] = ["normal", "screen", "multiply", "darken", "lighten", "addition", "overlay", "hardlight", "difference", "exclusion", "dodge", "burn"];

/** The engine operation of a layer's blend operation name; unknown names blend normally. */
export function layerBlendOp(name: unknown): number {
  return typeof name === "string" && (LAYER_BLEND_OPS as readonly string[]).includes(name) ? BLEND_OP[name as BlendOpName] : BLEND_OP.normal;
}

export const UNIFORM_FLOATS = 44;
/** Float index of the 8-bit stage mark (vec4 10, component 0). */
export const STAGE8_FLOAT = 40;

export interface FxImage {
  w: number;
  h: number;
  data: Uint8Array | Uint8ClampedArray;
}

/** An image already held by the engine, read by its handle. */
export interface FxTexture {
  handle: number;
  w: number;
  h: number;
}

export interface Pass {
  kind: number;
  u: Float32Array;
  table: Float32Array | null;
  image: FxImage | null;
  src: number;
  aux: number;
  dst: number;
  img: number;
  /** Output size; 0 takes the working size. */
  w: number;
  h: number;
  /** External texture read by the pass; 0 = none. */
  handle: number;
}

export interface PassOptions {
  table?: ArrayLike<number> | null;
  /** Bytes carried with the pass, or an engine texture read by handle. */
  image?: FxImage | FxTexture | null;
  src?: number;
  aux?: number;
  dst?: number;
  img?: number;
  w?: number;
  h?: number;
  handle?: number;
}

export const isTexture = (i: FxImage | FxTexture | null | undefined): i is FxTexture => !!i && "handle" in i;

/** Uniforms by vec4 index: up to four numbers each. */
export type Uniforms = Readonly<Record<number, readonly number[]>>;

export function uniformBlock(u: Uniforms, stage8: boolean): Float32Array {
  const out = new Float32Array(UNIFORM_FLOATS);
  for (const [index, values] of Object.entries(u)) {
    const base = Number(index) * 4;
    values.slice(0, 4).forEach((v, i) => {
      if (base + i < UNIFORM_FLOATS) out[base + i] = v;
    });
  }
  if (stage8) out[STAGE8_FLOAT] = 1;
  return out;
}

export class PassBuilder {
  readonly passes: Pass[] = [];
  private next = 1;

  constructor(readonly stage8: boolean) {}

  /** A new slot; slot 0 is the current target. */
  slot(): number {
    return this.next++;
  }

  pass(kind: number, u: Uniforms = {}, o: PassOptions = {}): Pass {
    const tex = isTexture(o.image) ? o.image : null;
    const p: Pass = {
      kind,
      u: uniformBlock(u, this.stage8),
      // A float table is taken as it is: packers hand over tables they keep or made for this pass.
      table: o.table ? (o.table instanceof Float32Array ? o.table : Float32Array.from(o.table)) : null,
      image: tex ? null : ((o.image as FxImage | null | undefined) ?? null),
      src: o.src ?? 0,
      aux: o.aux ?? 0,
      dst: o.dst ?? 0,
      img: o.img ?? 0,
      w: o.w ?? 0,
      h: o.h ?? 0,
      handle: o.handle ?? tex?.handle ?? 0,
    };
    this.passes.push(p);
    return p;
  }

  copy(src: number, dst: number, mode: number = COPY_MODE.plain, rounding: number = ROUNDING.none, o: PassOptions = {}): Pass {
    return this.pass(PASS.copy, { 0: [mode, rounding, 0, 0] }, { ...o, src, dst });
  }
}
