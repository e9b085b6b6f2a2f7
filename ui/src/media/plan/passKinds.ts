// Pass kinds, copy modes, blend operations and the pass builder shared with
// the render engine: the numbers are the engine's, so they never change.
// The effect kit's packers build on the same builder.

export const PASS = {
  copy: 20,
  fir: 21,
  down2: 22,
  up: 23,
  lut: 24,
  blend: 25,
  shift: 26,
  geq: 27,
  displace: 28,
  pixsum: 29,
  pixfill: 30,
  dirmix: 31,
  yuv: 32,
  key: 33,
  gen: 34,
  scan: 36,
  place: 37,
  rotate: 38,
  conv: 39,
  iirrows: 40,
  iircols: 41,
  iirout: 42,
  swsh: 43,
  swsv: 44,
  mblur: 45,
} as const;

export const COPY_MODE = { plain: 0, premultiply: 1, unpremultiply: 2, alpha: 3, opaque: 4, red: 5 } as const;
export const ROUNDING = { none: 0, round: 1, trunc: 2 } as const;

export const BLEND_OP = {
  normal: 0,
  screen: 1,
  multiply: 2,
  darken: 3,
  sharpen: 4,
  overlay: 5,
  alphamerge: 6,
  maskedmerge: 7,
  pickmask: 8,
  addition: 9,
  lighten: 10,
  over: 11,
  hardlight: 12,
  difference: 13,
  exclusion: 14,
  dodge: 15,
  burn: 16,
} as const;
export type BlendOpName = keyof typeof BLEND_OP;

/** place: vec4 0 mode. */
export const PLACE_MODE = { offset: 0, affine: 1, into: 2 } as const;
/** mblur: vec4 0 component 3. */
export const MBLUR_MODE = { mean: 0, accumulate: 1, lay: 2 } as const;

export const UNIFORM_FLOATS = 44;
export const TABLE_ROW = 33;

export interface PassImage {
  w: number;
  h: number;
  rgba: Uint8Array;
}

export interface Pass {
  kind: number;
  u: Float32Array;
  table: ArrayLike<number> | null;
  image: PassImage | null;
  src: number;
  aux: number;
  dst: number;
  img: number;
  /** Output size of the pass; 0 keeps the input's. */
  w: number;
  h: number;
  /** External texture read by the pass; 0 = none. */
  handle: number;
}

export interface PassOptions {
  table?: ArrayLike<number> | null;
  image?: PassImage | null;
  src?: number;
  aux?: number;
  dst?: number;
  img?: number;
  w?: number;
  h?: number;
  handle?: number;
}

/** Uniforms as vec4 index → up to four numbers. */
export type Uniforms = Record<number, readonly number[]>;

export interface PassBuilder {
  readonly stage8: boolean;
  /** A new slot number; slot 0 is the current target. */
  slot(): number;
  pass(kind: number, u?: Uniforms, o?: PassOptions): Pass;
  copy(src: number, dst: number, mode?: number, rounding?: number): Pass;
  readonly passes: Pass[];
}

export function passBuilder(stage8: boolean, firstSlot = 1): PassBuilder {
  let next = firstSlot;
  const passes: Pass[] = [];
  const pass = (kind: number, u: Uniforms = {}, o: PassOptions = {}): Pass => {
    const floats = new Float32Array(UNIFORM_FLOATS);
    for (const [i, v] of Object.entries(u)) floats.set(v.slice(0, 4), Number(i) * 4);
    if (stage8) floats[40] = 1;
    const p: Pass = {
      kind,
      u: floats,
      table: o.table ?? null,
      image: o.image ?? null,
      src: o.src ?? 0,
      aux: o.aux ?? 0,
      dst: o.dst ?? 0,
      img: o.img ?? 0,
      w: o.w ?? 0,
      h: o.h ?? 0,
      handle: o.handle ?? 0,
    };
    passes.push(p);
    return p;
  };
  return {
    stage8,
    slot: () => next++,
    pass,
    copy: (src, dst, mode = COPY_MODE.plain, rounding = ROUNDING.none) => pass(PASS.copy, { 0: [mode, rounding, 0, 0] }, { src, dst }),
    passes,
  };
}

/** What an effect packer answers for a clip's effects. */
export interface PackedEffects {
  size: { w: number; h: number };
  /** Types that have no packer; they are left out. */
  unknown: string[];
}

export interface PackOptions {
  w: number;
  h: number;
  t: number;
  frame: number;
  fix: boolean;
  compute: boolean;
  premul: boolean;
  /** Per effect index, the images the effect needs. */
  images: Record<number, PassImage | number>;
  /** Running effect index of the first effect given. */
  index: number;
}

/** The effect kit's packer of a list of effects onto slot 0 of the builder. */
export type EffectPacker = (b: PassBuilder, effects: readonly { type: string; [k: string]: unknown }[], o: PackOptions) => PackedEffects;

let packer: EffectPacker | null = null;

/** The effect kit registers its packer here when it loads. */
export function useEffectPacker(p: EffectPacker | null): void {
  packer = p;
}

export const effectPacker = (): EffectPacker | null => packer;

/** The effect kit's routing of one effect type under the settings. */
export type EffectRouter = (settings: unknown, type: string) => "gpu" | "legacy";

let router: EffectRouter | null = null;

/** The effect kit registers its routing here when it loads. */
export function useEffectRouter(r: EffectRouter | null): void {
  router = r;
}

/** Without the effect kit no effect can be drawn on the GPU. */
export const effectRoute = (settings: unknown, type: string): "gpu" | "legacy" => (router ? router(settings, type) : "legacy");
