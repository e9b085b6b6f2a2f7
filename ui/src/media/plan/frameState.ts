// The compiled frame as it is being written: segments, temporaries and the
// environment of the composition being compiled (swapped for nested ones).
import type { Rgba } from "./background";
import type { Pass } from "../fx";
import { SEG, type Env, type Seg } from "./types";

export const TEMP_BASE = 2130706432;

/** The first temporary handle of a plan: 2130706432 + 16 × a random integer in [0, 65534]. */
export function tempBase(random: () => number = Math.random): number {
  return TEMP_BASE + 16 * Math.min(65534, Math.floor(random() * 65535));
}

export interface FrameState {
  env: Env;
  segs: Seg[];
  /** Output size of the frame being written. */
  w: number;
  h: number;
  depth: number;
  /** Inside a nested composition: legacy layers cannot be drawn. */
  nested: boolean;
  /** A layer needed more than 8 bits. */
  float: boolean;
  precision: 0 | 1;
  nextHandle: { v: number };
}

const NONE: Rgba = [0, 0, 0, 0];

function seg(st: FrameState, kind: Seg["kind"], out = 0, w = 0, h = 0, clear: Rgba = NONE, passes: Pass[] = []): void {
  st.segs.push({ kind, w, h, clear, out, passes });
}

export function newTemp(st: FrameState): number {
  return st.nextHandle.v++;
}

export function ops(st: FrameState, passes: Pass[]): void {
  if (passes.length) seg(st, SEG.ops, 0, 0, 0, NONE, passes);
}

export function push(st: FrameState, w: number, h: number, clear: Rgba = NONE): void {
  seg(st, SEG.push, 0, Math.max(1, Math.round(w)), Math.max(1, Math.round(h)), clear);
}

export function pop(st: FrameState): number {
  const out = newTemp(st);
  seg(st, SEG.pop, out);
  return out;
}

export function snap(st: FrameState): number {
  const out = newTemp(st);
  seg(st, SEG.snap, out);
  return out;
}

export function free(st: FrameState, handle: number | null | undefined): void {
  if (handle) seg(st, SEG.free, handle);
}
