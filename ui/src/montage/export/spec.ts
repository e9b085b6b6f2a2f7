// Export options → the export settings record the native side reads, and
// the fixed settings of the other callers (nested carriers, view-cache
// chunks, review copies, frames).
import { dropFrameOn, formatTc } from "../timecode";
import { clipEnd, clipLength, type Composition, type TimelineClip } from "..";
import {
  alphaMode,
  audioCodecsFor,
  AUDIO_KBPS,
  codecDef,
  codecExt,
  defaultProfile,
  encoderSupports,
  gopAsk,
  hasAudioTrack,
  isSequence,
  profilesFor,
  QUALITY,
  softEncoder,
  type RateMode,
} from "./codecs";

type Comp = Pick<Composition, "w" | "h" | "fps" | "clips" | "durMode" | "durSec" | "range"> & Partial<Pick<Composition, "bg" | "tcStart" | "dropFrame" | "id">>;

export { DEFAULT_EXPORT_OPTIONS, type ExportOptions } from "./options";
import type { ExportOptions } from "./options";

/** The input of `exportSpec`. */
export interface SpecOptions {
  codec: string;
  quality: number;
  bitrate?: number | null;
  hw?: string | null;
  alpha?: boolean;
  name: string;
  background?: boolean;
  profile?: string;
  depth?: number;
  gop?: number;
  rateMode?: RateMode;
  maxrate?: number | null;
  smart?: boolean;
  outW?: number;
  outH?: number;
  outFit?: string;
  outFps?: number;
  audioCodec?: string;
  audioHz?: number;
  audioCh?: number;
  audioKbps?: number;
  loudness?: number;
  colorTags?: string;
  gifFps?: number;
  gifWidth?: number;
  gifLoop?: boolean;
}

/** The record of export settings, keys as the native reader names them. */
export interface ExportSpec {
  w: number;
  h: number;
  fps: number;
  total: number;
  codec: string;
  alpha: boolean;
  quality: number;
  bitrate: number | null;
  hw: string | null;
  name: string;
  bg: string;
  background: boolean;
  profile: string;
  depth: number;
  gop: number;
  rate_mode: string;
  maxrate: number | null;
  smart: boolean;
  fix?: boolean;
  timecode?: string;
  out_w?: number;
  out_h?: number;
  out_fit?: string;
  out_fps?: number;
  audio_codec?: string;
  audio_hz?: number;
  audio_ch?: number;
  audio_kbps?: number;
  loudness?: number;
  color_tags?: string;
  gif_fps?: number;
  gif_width?: number;
  gif_loop?: boolean;
}

const rateOf = (c: Pick<Comp, "fps">): number => (c.fps > 0 ? c.fps : 25);

/** auto: the end of the last clip; fixed: `durSec` when above 0. */
export function compLength(c: Pick<Comp, "clips" | "durMode" | "durSec">): number {
  if (c.durMode === "fixed" && c.durSec > 0) return c.durSec;
  let end = 0;
  for (const clip of c.clips) end = Math.max(end, clipEnd(clip));
  return end;
}

/** The work area clamped into the composition, or null when it is empty or absent. */
export function workArea(c: Comp): { a: number; b: number } | null {
  if (!c.range) return null;
  const d = compLength({ ...c, range: null } as Comp);
  const a = Math.min(d, Math.max(0, c.range.a));
  const b = Math.min(d, Math.max(0, c.range.b));
  return b > a + 1e-6 ? { a, b } : null;
}

/** The length an export of the composition lasts: its work area, else its duration. */
export function exportLength(c: Comp): number {
  const wa = workArea(c);
  return wa ? wa.b - wa.a : compLength(c);
}

const NAME_EXT = /\.(mp4|mov|webm|png|jpg|jpeg|webp|mkv|gif|tif|tiff|wav|mp3|m4a|flac|opus)$/i;

/** The output name the native side is sent: the extension of the format, none for a sequence (its folder). */
export function fileName(name: string, codec: string): string {
  const base = name.replace(/\.$/, "").replace(NAME_EXT, "");
  return isSequence(codec) ? base : `${base}.${codecExt(codec)}`;
}

const positive = (v: number | null | undefined): number | null => (typeof v === "number" && v > 0 ? v : null);

function timecodeOf(c: Comp, o: SpecOptions): string | undefined {
  const start = c.tcStart ?? 0;
  if (!(start > 0) && !c.dropFrame) return undefined;
  const fps = o.outFps && Math.abs(o.outFps - rateOf(c)) > 1e-6 ? o.outFps : rateOf(c);
  return formatTc((workArea(c)?.a ?? 0) + start, fps, dropFrameOn(fps, c.dropFrame), true);
}

export function exportSpec(c: Comp, o: SpecOptions): ExportSpec {
  const def = codecDef(o.codec);
  const fps = rateOf(c);
  const depths = def.depths ?? null;
  const mode = alphaMode(def.id, o.profile);
  const spec: ExportSpec = {
    w: c.w,
    h: c.h,
    fps: c.fps,
    total: Math.max(1 / fps, exportLength(c)),
    codec: def.sendAs?.codec ?? def.id,
    alpha: mode === "always" ? true : mode === "optional" ? o.alpha === true : false,
    quality: o.quality,
    bitrate: positive(o.bitrate),
    hw: isSequence(def.id) ? null : (o.hw ?? null),
    name: fileName(o.name, def.id),
    bg: c.bg ?? "",
    background: o.background === true,
    profile: profilesFor(def.id) ? o.profile || defaultProfile(def.id) : "",
    depth: def.sendAs ? def.sendAs.depth : depths ? (depths.includes(Number(o.depth)) ? Number(o.depth) : 8) : 0,
    gop: gopAsk(def.id) ? Math.max(0, Math.round(o.gop ?? 0)) : 0,
    rate_mode: o.rateMode && o.rateMode !== "quality" ? o.rateMode : "",
    maxrate: positive(o.maxrate),
    smart: o.smart === true,
  };
  const tc = timecodeOf(c, o);
  if (tc) spec.timecode = tc;
  if ((o.outW ?? 0) > 0 && (o.outH ?? 0) > 0) (spec.out_w = Math.round(o.outW!)), (spec.out_h = Math.round(o.outH!));
  if (o.outFit === "fit" || o.outFit === "fill") spec.out_fit = o.outFit;
  if ((o.outFps ?? 0) > 0) spec.out_fps = o.outFps!;
  if (o.audioCodec) spec.audio_codec = o.audioCodec;
  if (o.audioHz === 44100 || o.audioHz === 48000) spec.audio_hz = o.audioHz;
  if (o.audioCh === 1 || o.audioCh === 2) spec.audio_ch = o.audioCh;
  if ((o.audioKbps ?? 0) > 0) spec.audio_kbps = Math.round(o.audioKbps!);
  if ((o.loudness ?? 0) < 0) spec.loudness = o.loudness!;
  if (o.colorTags === "709full" || o.colorTags === "srgb") spec.color_tags = o.colorTags;
  if ((o.gifFps ?? 0) > 0) spec.gif_fps = o.gifFps!;
  if ((o.gifWidth ?? 0) > 0) spec.gif_width = Math.round(o.gifWidth!);
  if (o.gifLoop === false) spec.gif_loop = false;
  return spec;
}

export const withFix = (spec: ExportSpec, flag: boolean): ExportSpec => (flag ? { ...spec, fix: true } : spec);

const even = (v: number) => Math.min(16384, Math.max(16, Math.round(v / 2) * 2));

function outSize(e: ExportOptions, c: Comp): { w: number; h: number } {
  if (e.sizeMode === "50") return { w: even(c.w / 2), h: even(c.h / 2) };
  if (e.sizeMode === "25") return { w: even(c.w / 4), h: even(c.h / 4) };
  if (e.sizeMode === "custom" && e.outW > 0 && e.outH > 0) return { w: even(e.outW), h: even(e.outH) };
  return { w: c.w, h: c.h };
}

export function specOptsOf(e: ExportOptions, c: Comp, ctx: { hw: string | null; total: number; name: string }): SpecOptions {
  const codec = e.codec || "h264";
  const soft = softEncoder(codec);
  const controllable = !!soft && !isSequence(codec);
  const hw = !isSequence(codec) && e.useHw !== false ? ctx.hw : null;
  const sound = e.audio !== false && hasAudioTrack(codec);
  const allowed = audioCodecsFor(codec);
  const audioCodec = allowed.includes(e.audioCodec) ? e.audioCodec : (allowed[0] ?? "");
  const kbpsDefault = AUDIO_KBPS[audioCodec];
  const audioKbps = kbpsDefault ? e.audioKbps || kbpsDefault : 0;
  const o: SpecOptions = {
    codec,
    quality: (QUALITY.find((q) => q.id === e.quality) ?? QUALITY[1]!).value,
    hw,
    alpha: e.alpha !== false,
    name: ctx.name,
    profile: e.profile ?? "",
    depth: Number(e.depth) || 8,
    gop: Number(e.gop) || 0,
    smart: e.smart !== false && !isSequence(codec),
    rateMode: "quality",
  };
  if (controllable && e.rateMode === "size") {
    o.rateMode = encoderSupports(soft, "vbr2") && (!hw || encoderSupports(hw, "vbr2")) ? "vbr2" : "vbr";
    const audio = sound ? audioKbps : 0;
    o.bitrate = Math.max(100, Math.floor(((e.fitMb * 1024 * 1024 * 8) / 1000 / Math.max(0.04, ctx.total)) * 0.98 - audio));
  } else if (controllable && (e.rateMode === "cbr" || e.rateMode === "vbr" || e.rateMode === "vbr2")) {
    o.rateMode = e.rateMode;
    o.bitrate = Math.round((e.mbps || 10) * 1000);
    if (e.rateMode !== "cbr") o.maxrate = Math.round((e.maxMbps || 15) * 1000);
  } else if (!controllable && e.quality === "custom") {
    o.bitrate = e.bitrate;
  }
  if (codec !== "gif") {
    const size = outSize(e, c);
    if (size.w !== c.w || size.h !== c.h) {
      o.outW = size.w;
      o.outH = size.h;
      if (Math.abs(size.w / size.h - c.w / c.h) > 0.005) o.outFit = e.outFit;
    }
    if (e.outFps > 0 && Math.abs(e.outFps - rateOf(c)) > 1e-6) o.outFps = e.outFps;
  }
  if (sound) {
    if (audioCodec && audioCodec !== allowed[0]) o.audioCodec = audioCodec;
    if (kbpsDefault && audioKbps !== kbpsDefault) o.audioKbps = audioKbps;
    if (e.audioHz) o.audioHz = e.audioHz;
    if (e.audioCh) o.audioCh = e.audioCh;
    if (e.loudness < 0) o.loudness = e.loudness;
  }
  if (e.colorTags && !isSequence(codec) && codec !== "gif") o.colorTags = e.colorTags;
  if (codec === "gif") {
    if (e.gifFps !== 15) o.gifFps = e.gifFps;
    if (e.gifWidth !== 720) o.gifWidth = e.gifWidth;
    if (e.gifLoop === false) o.gifLoop = false;
  }
  return o;
}

export const FRAME_FORMATS = ["png", "jpg", "tiff", "exr"] as const;
export const FRAME_SCALES = [0.5, 1, 2] as const;

export function frameOpts(f: { format?: string; scale?: number; alpha?: boolean }, c: Partial<Pick<Comp, "w" | "h">>): SpecOptions {
  const format = (FRAME_FORMATS as readonly string[]).includes(f.format ?? "") ? f.format! : "png";
  const scale = (FRAME_SCALES as readonly number[]).includes(f.scale ?? 1) ? (f.scale ?? 1) : 1;
  const o: SpecOptions = { codec: format, quality: 18, hw: null, alpha: format === "jpg" ? false : f.alpha === true, name: "", profile: "", depth: 8, gop: 0, rateMode: "quality", bitrate: null, maxrate: null, smart: false };
  if (scale !== 1) {
    const W = c.w || 1920;
    const H = c.h || 1080;
    o.outW = Math.max(2, Math.round((W * scale) / 2) * 2);
    o.outH = Math.max(2, Math.round((H * scale) / 2) * 2);
  }
  return o;
}

/** Settings of a nested composition's carrier. */
export const nestedSpecOpts = (name: string): SpecOptions => ({ codec: "nested", quality: 18, hw: null, alpha: true, name });

/** Settings of one view-cache chunk, rendered behind the user's work. */
export const viewCacheSpecOpts = (compId: string, chunk: number, hw: string | null): SpecOptions => ({
  codec: "h264",
  quality: 20,
  bitrate: null,
  hw,
  alpha: false,
  name: `cache-${compId}-${chunk}.mp4`,
  background: true,
});

/** Settings of a review copy of a montage, with the review preset's bit rate and maximum. */
export const reviewSpecOpts = (bitrate: number, maxrate: number): SpecOptions => ({
  codec: "h264",
  quality: 23,
  hw: null,
  alpha: false,
  name: "feedback",
  profile: "high",
  depth: 8,
  rateMode: "vbr",
  bitrate,
  maxrate,
  smart: false,
  background: true,
});

export const reviewNestedSpecOpts = (): SpecOptions => ({ codec: "nested", quality: 18, hw: null, alpha: true, name: "nested" });

/** Expected file size in MB at 18, 9 or 4 Mbit/s by quality. */
export function roughSize(c: Comp, quality: number): number {
  const mbit = quality <= 18 ? 18 : quality <= 22 ? 9 : 4;
  return (exportLength(c) * mbit) / 8;
}

export const clipCount = (c: Pick<Comp, "clips">): number => c.clips.length;
export const clipLen = (clip: TimelineClip): number => clipLength(clip);
