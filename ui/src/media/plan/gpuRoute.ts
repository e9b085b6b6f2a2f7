// The GPU export route: every output frame is compiled in the exact
// environment and sent to the native GPU export, with the page-drawn source
// pictures that changed; natively decoded clips are named, not sent.
import { gpuExportBegin, gpuExportEnd, gpuExportFrame, gpuExportSource, type GpuExportFinished } from "../../core/native/gpuExport";
import { PAGE_PLANES, sourcePlanes } from "../../core/native/sourcePlanes";
import { uid } from "../../core/model/uid";
import { frameDescAt } from "../../montage/effects/frameDesc";
import { supersampleOf } from "../../montage/effects/generators";
import type { WorkingTimeline } from "../../montage";
import type { MediaSource, TimelineClip } from "../../montage/types";
import { handleHash } from "../engine/handleHash";
import { compileFrame } from "./compile";
import { colourOf, matteSourceIn } from "./montageEnv";
import { packFrame, serialiseFrame } from "./pack";
import { effectRoute } from "../fx";
import { genRaster, matteRaster } from "./rasters";
import { pictureRgba, pictureSize } from "./pictureBytes";
import { isStill, stillHandle, stillKey, stillKeyHandle, stills as sharedStills, type StillAnswer, type StillPicture, type Stills } from "./stills";
import type { Env, Texture } from "./types";
import type { ExportAdjust, ExportClip } from "../../montage/export/records";
import type { ExportSpec } from "../../montage/export/spec";

/** Formats only the GPU export writes. */
export const GPU_ONLY_CODECS: readonly string[] = ["png16", "exr"];

/** One key per clip: its clip id for a video the native side decodes itself, else empty. */
export function keysOf(clips: readonly ExportClip[]): string[] {
  return clips.map((c) => (c.kind === "video" && !c.gen && !c.still && !c.seq && c.key ? c.key : ""));
}

export const nativeHandle = (key: string): number => handleHash(`nv:${key}`);
const genHandle = (id: string): number => handleHash(`g:${id}`);
const maskHandle = (id: string): number => handleHash(`m:${id}`);

/** A picture the page draws for the export, with the version that says when it changed. */
export interface PagePicture {
  handle: number;
  version: string;
  w: number;
  h: number;
  rgba: () => Uint8Array<ArrayBuffer> | null;
  /** A JPEG photograph the page decoded: it goes as 4:2:0 planes where it has them. Drawn pictures stay RGBA. */
  photo?: boolean;
}

export interface FrameSources {
  /** Native clip keys that fill sources in this frame: [handle, key]. */
  vids: [number, string][];
  pictures: PagePicture[];
  /** Stills not decoded yet: the frame is compiled again once they are. */
  waiting: MediaSource[];
}

/**
 * A JPEG file already holds its colour at a quarter of the pixels, so its planes lose next to nothing; a PNG
 * (a diagram, a screenshot) keeps its sharp colour edges as RGBA.
 */
const isPhoto = (s: MediaSource): boolean => /\.jpe?g$/i.test(s.name);

const frameSources = (): FrameSources => ({ vids: [], pictures: [], waiting: [] });

/** A still's decoded picture for an export frame, or that it is still decoding, or why it failed. */
export type StillLookup = (source: MediaSource) => StillAnswer;

/** The exact environment of an export frame; `dims` gives the native clips' sizes. */
export function exportEnv(doc: WorkingTimeline, spec: ExportSpec, t: number, n: number, keys: ReadonlySet<string>, dims: Readonly<Record<string, [number, number]>>, settings: unknown, out: FrameSources, still: StillLookup = (s) => sharedStills.peek(s)): Env {
  const W = doc.w;
  const H = doc.h;
  const colour = colourOf({ ...(spec.depth === 16 || spec.depth === 32 ? { depth: spec.depth } : {}), ...(doc.linear ? { linear: true as const } : {}) });
  const picture = (handle: number, c: HTMLCanvasElement | StillPicture, version: string, ss = 1, photo = false): Texture => {
    const [w, h] = pictureSize(c);
    out.pictures.push({ handle, version, w, h, rgba: () => pictureRgba(c), ...(photo ? { photo } : {}) });
    return { handle, w, h, ss };
  };
  return {
    W,
    H,
    exact: true,
    ...colour,
    k: 1,
    fix: spec.fix === true,
    t,
    frame: n,
    compute: false,
    route: (type) => effectRoute(settings, type),
    keyPrefix: "",
    featherShader: false,
    precompAsSource: false,
    source: (_l, clip, source, ctx) => {
      if (keys.has(clip.id)) {
        const size = dims[clip.id] ?? (source ? [source.w, source.h] : null);
        if (!size || !size[0] || !size[1]) return null;
        const handle = nativeHandle(clip.id);
        if (!out.vids.some(([h]) => h === handle)) out.vids.push([handle, clip.id]);
        return { handle, w: size[0], h: size[1] };
      }
      if (isStill(source)) {
        const got = still(source!);
        if ("wait" in got) out.waiting.push(source!);
        return "picture" in got ? picture(stillHandle(source!), got.picture, stillKey(source!), 1, isPhoto(source!)) : null;
      }
      if (!clip.gen) return null;
      const ss = supersampleOf(clip);
      const r = typeof document === "undefined" ? null : genRaster(clip, W, H, ss);
      return r ? picture(genHandle(ctx.id), r.canvas, r.version, ss) : null;
    },
    matte: (clip: TimelineClip) => {
      const m = typeof document === "undefined" ? null : matteRaster(clip, W, H);
      return m ? picture(maskHandle(clip.id), m.canvas, m.version) : null;
    },
    fxImages: () => ({}),
    matteSource: matteSourceIn(doc, t),
    nested: () => null,
  };
}

export interface NativePlanInput {
  doc: WorkingTimeline;
  spec: ExportSpec;
  keys: readonly string[];
  settings: unknown;
  /** Frame times to check; all output frames when absent. */
  times?: number[];
  cancelled?: () => boolean;
  /** Decoded stills; the shared ones when absent. */
  stills?: Stills;
}

/** Frames checked between two yields to the page. */
const PLAN_BATCH = 40;

export type NativePlan = { ok: true; frames: number } | { ok: false; reason: string };

export const frameCount = (spec: Pick<ExportSpec, "total" | "fps">): number => Math.max(1, Math.round(spec.total * (spec.fps > 0 ? spec.fps : 25)));

/** Whether every output frame compiles for the GPU export; the first refusal otherwise. Yields to the page as it goes. */
export async function planNative(i: NativePlanInput): Promise<NativePlan> {
  const frames = frameCount(i.spec);
  const fps = i.spec.fps > 0 ? i.spec.fps : 25;
  const start = i.doc.range?.a ?? 0;
  const keys = new Set(i.keys.filter(Boolean));
  const dims: Record<string, [number, number]> = {};
  const sources = new Map(i.doc.sources.map((s) => [s.id, s]));
  for (const c of i.doc.clips) {
    const s = c.sourceId ? sources.get(c.sourceId) : undefined;
    if (keys.has(c.id) && s) dims[c.id] = [s.w || 1, s.h || 1];
  }
  const times = i.times ?? Array.from({ length: frames }, (_, n) => start + n / fps);
  // The stills the frames show, by key, with the first clip that shows each.
  const shown = new Map<string, { clip: string; source: MediaSource }>();
  for (const [n, t] of times.entries()) {
    if (n > 0 && n % PLAN_BATCH === 0) {
      await new Promise((r) => setTimeout(r, 0));
      if (i.cancelled?.()) throw new Error("cancelled");
    }
    const env = exportEnv(i.doc, i.spec, t, n, keys, dims, i.settings, frameSources());
    // A dry check: page pictures answer without being drawn, stills without being decoded.
    env.source = ((src) => (l, c, s, ctx) => {
      if (keys.has(c.id)) return src(l, c, s, ctx);
      if (c.gen) return { handle: 1, w: i.doc.w, h: i.doc.h };
      if (!isStill(s)) return src(l, c, s, ctx);
      if (!shown.has(stillKey(s!))) shown.set(stillKey(s!), { clip: c.id, source: s! });
      return { handle: 1, w: s!.w || i.doc.w, h: s!.h || i.doc.h };
    })(env.source);
    env.matte = () => ({ handle: 1, w: i.doc.w, h: i.doc.h });
    const r = compileFrame(frameDescAt(i.doc, t, { refs: true }), env);
    if (!r.ok) return { ok: false, reason: r.reason };
  }
  // A still the page cannot decode (a format the web view does not read) leaves the export to the encoder.
  for (const { clip, source } of shown.values()) {
    const failed = await (i.stills ?? sharedStills).load(source).then(() => null, (e: unknown) => (e instanceof Error ? e.message : String(e)));
    if (failed !== null) return { ok: false, reason: `${clip}: no-source: still (${failed})` };
  }
  return { ok: true, frames };
}

export interface NativeStart {
  job?: string;
  prep: { doc: WorkingTimeline; clips: ExportClip[]; adjust: ExportAdjust[]; keys: string[] };
  spec: ExportSpec;
  bits: number;
  settings: unknown;
  onProgress?: (ratio: number) => void;
  cancelled?: () => boolean;
  /** Decoded stills; the shared ones when absent. */
  stills?: Stills;
}

/** A frame compiled for the export, once more after the stills it waited for are decoded. */
async function exportFrame(o: NativeStart, t: number, n: number, keys: ReadonlySet<string>, dims: Readonly<Record<string, [number, number]>>, held: Map<string, StillPicture>) {
  const decodes = o.stills ?? sharedStills;
  const still: StillLookup = (s) => {
    const p = held.get(stillKey(s));
    if (!p) return decodes.peek(s);
    const [w, h] = pictureSize(p);
    return { picture: p, w, h };
  };
  for (let tries = 0; ; tries++) {
    const out = frameSources();
    const r = compileFrame(frameDescAt(o.prep.doc, t, { refs: true }), exportEnv(o.prep.doc, o.spec, t, n, keys, dims, o.settings, out, still));
    if (r.ok || out.waiting.length === 0 || tries > 0) return { r, out };
    // Held here so the shared cache giving them up cannot starve the frame.
    const loaded = await Promise.allSettled(out.waiting.map((s) => decodes.load(s)));
    loaded.forEach((l, k) => l.status === "fulfilled" && held.set(stillKey(out.waiting[k]!), l.value));
  }
}

/** One frame of a begun GPU export: the compiled frame, the page pictures it reads and the native clips that fill it. */
export interface ExportFrame {
  body: Uint8Array<ArrayBuffer>;
  pictures: readonly PagePicture[];
  vids?: [number, string][];
}

/**
 * Whether the export's device converts 4:2:0 planes cheaper than it uploads RGBA: not a software one, where the
 * conversion's draw costs the processor more than the bytes it saves (adapter report "software").
 */
export function planesPay(adapter: string): boolean {
  try {
    const report: unknown = JSON.parse(adapter);
    return typeof report === "object" && report !== null && (report as { software?: unknown }).software === false;
  } catch {
    return false;
  }
}

export interface SendOptions {
  cancelled?: () => boolean;
  onProgress?: (ratio: number) => void;
  /** Photographs go as 4:2:0 planes (see planesPay); RGBA otherwise. */
  planes?: boolean;
}

/**
 * The frames of a begun GPU export in order, each after the pictures of it that changed (a picture no longer read
 * is dropped), then its end; a failure or a cancel aborts the native side and answers the failure.
 */
export async function sendFrames(job: string, frames: number, frameAt: (n: number) => Promise<ExportFrame>, o: SendOptions = {}): Promise<GpuExportFinished> {
  const sent = new Map<number, string>();
  try {
    for (let n = 0; n < frames; n++) {
      if (o.cancelled?.()) throw new Error("cancelled");
      const f = await frameAt(n);
      for (const p of f.pictures) {
        if (sent.get(p.handle) === p.version) continue;
        const rgba = p.rgba();
        if (!rgba) throw new Error(`no picture: ${p.handle}`);
        const planes = o.planes && p.photo ? sourcePlanes(rgba, p.w, p.h) : null;
        await (planes ? gpuExportSource(job, p.handle, p.w, p.h, planes, PAGE_PLANES) : gpuExportSource(job, p.handle, p.w, p.h, rgba));
        sent.set(p.handle, p.version);
      }
      const used = new Set(f.pictures.map((p) => p.handle));
      const drop = [...sent.keys()].filter((h) => !used.has(h));
      for (const h of drop) sent.delete(h);
      await gpuExportFrame(job, n, f.body, f.vids ?? [], drop);
      o.onProgress?.((n + 1) / frames);
    }
  } catch (e) {
    // The native side stops; its answer to an abort says nothing new.
    await gpuExportEnd(job, true).catch(() => undefined);
    throw e;
  }
  return gpuExportEnd(job, false);
}

/** Runs the GPU export: begin, then one frame at a time with its changed sources, then end. */
export function startNative(o: NativeStart): { job: string; promise: Promise<GpuExportFinished> } {
  const job = o.job ?? uid();
  const promise = (async () => {
    const frames = frameCount(o.spec);
    const started = await gpuExportBegin({ job, spec: o.spec as unknown as Record<string, unknown>, clips: o.prep.clips, keys: o.prep.keys, adjust: o.prep.adjust, bits: o.bits, frames });
    const keys = new Set(o.prep.keys.filter(Boolean));
    const fps = o.spec.fps > 0 ? o.spec.fps : 25;
    const start = o.prep.doc.range?.a ?? 0;
    const held = new Map<string, StillPicture>();
    return sendFrames(job, frames, async (n) => {
      const { r, out } = await exportFrame(o, start + n / fps, n, keys, started.dims, held);
      if (!r.ok || !r.job) throw new Error(r.reason || "no frame");
      // An export that keeps alpha starts every frame from nothing.
      if (o.spec.alpha) r.job.bg = [0, 0, 0, 0];
      // Stills this frame did not use are let go.
      const used = new Set(out.pictures.map((p) => p.handle));
      for (const key of [...held.keys()]) if (!used.has(stillKeyHandle(key))) held.delete(key);
      return { body: serialiseFrame(packFrame(r.job)) as Uint8Array<ArrayBuffer>, pictures: out.pictures, vids: out.vids };
    }, { ...o, planes: planesPay(started.adapter) });
  })();
  return { job, promise };
}

/** Whether a GPU begin refused for a reason of the native side (no device, no GPU export). */
export const nativeRefusal = (e: unknown): string | null => {
  const text = e instanceof Error ? e.message : String(e);
  return text.startsWith("native: ") ? text : null;
};
