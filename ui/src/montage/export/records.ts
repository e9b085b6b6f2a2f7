// The records of a flattened composition as the native export reads them.
import type { ExportSpec } from "./spec";

export type { ExportSpec };

export interface FxImage {
  label: string;
  path: string;
  clut?: boolean;
  atlas?: boolean;
  seq_fps?: number;
  seq_start?: number;
}

export interface FxSeg {
  from: number;
  to: number;
  fx_pre: string;
  fx: string;
}

export interface MatteSeg {
  from: number;
  to: number;
  path: string;
}

export interface SeqRecord {
  dir: string;
  pattern: string;
  start: number;
  fps: number;
}

export type Pairs = [number, number][];

export interface KeyTrackRecord {
  x?: Pairs;
  y?: Pairs;
  scale?: Pairs;
  scaleY?: Pairs;
  rot?: Pairs;
  opacity?: Pairs;
  volume?: Pairs;
}

export interface ExportClip {
  path: string;
  kind: "video" | "audio";
  in: number;
  out: number;
  at: number;
  speed: number;
  ramp: Pairs;
  volume: number;
  muted: boolean;
  fade_in: number;
  fade_out: number;
  lin_in: number;
  lin_out: number;
  x: number;
  y: number;
  scale: number;
  scale_y: number | null;
  rot: number;
  flip_h: boolean;
  flip_v: boolean;
  draft?: true;
  blend: string | null;
  opacity: number;
  afx: string;
  fx_pre: string;
  fx: string;
  room: number;
  src_room: number;
  src_ss?: number;
  matte: string | null;
  imgs: FxImage[];
  freeze: boolean;
  reverse: boolean;
  remap?: [number, number, number, number][];
  remap_fps?: number;
  fblend: boolean;
  gen: { type: "solid"; color: string } | null;
  still: boolean;
  seq: SeqRecord | null;
  kf: KeyTrackRecord | null;
  fx_segs: FxSeg[];
  matte_segs: MatteSeg[];
  trkmat: { src: number; filter: string } | null;
  matte_only: boolean;
  key?: string;
}

export interface ExportAdjust {
  after: number;
  at: number;
  dur: number;
  fx: string;
  matte: string | null;
  matte_segs: MatteSeg[];
  imgs: FxImage[];
  only: number[];
  before: number;
}

/** A clip the flattening had to leave out, and why. */
export interface DroppedClip {
  id: string;
  name: string;
  reason: "picture" | "media" | "sequence";
}

/**
 * Ids reach file names in the export folder: only letters, digits, "_" and "-" are kept. An id that loses
 * characters (Cyrillic, spaces) also takes a hash of itself, so that two such ids never share one file.
 */
export const safeId = (id: unknown): string => {
  const text = String(id ?? "");
  const kept = text.replace(/[^A-Za-z0-9_-]/g, "");
  return kept === text ? kept : `${kept}${kept ? "-" : ""}${fnv1a(text)}`;
};

// 32-bit FNV-1a over the UTF-16 units, as eight hex digits.
function fnv1a(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, "0");
}
