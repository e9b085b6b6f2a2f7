// What a packer receives and answers.
import type { ClipObject } from "../../montage/clip";
import type { FxImage, FxTexture, Pass, Uniforms } from "./passes";

export interface PackOptions {
  w: number;
  h: number;
  stage8: boolean;
  /** The engine offers compute passes. */
  compute: boolean;
  /** The effect's image (mask, map, generated texture, atlas, vignette), by the effect's running index. */
  image?: FxImage | FxTexture | null;
  /** Local time of the layer, seconds. */
  t?: number;
  /** Frame number since the layer's start (grain). */
  frame?: number;
  /** The export's colour switch (grey grain, tone rounding). */
  export?: boolean;
  /** Slices the encoder's keyer works in. */
  slices?: number;
}

/** One colour shader pass. */
export interface ShaderPack {
  kind: number;
  u: Uniforms;
  table?: Float32Array | null;
  image?: FxImage | FxTexture | null;
  size?: { w: number; h: number };
}

/** Passes of the family kinds; size is the working size they leave. */
export interface PassesPack {
  passes: Pass[];
  size?: { w: number; h: number };
}

export type PackResult = ShaderPack | PassesPack;

export type Packer = (fx: ClipObject, o: PackOptions) => PackResult | null;

export const isPassesPack = (r: PackResult): r is PassesPack => "passes" in r;
