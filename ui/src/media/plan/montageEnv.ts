// The montage viewer's environment and sources: what is exact, at which
// scale, in which colour depth, and where each layer's picture comes from,
// uploaded to the engine only when it changed within the engine's epoch.
import { frameDescAt, type FrameLayer } from "../../montage/effects/frameDesc";
import { matteSourceOf } from "../../montage/effects/mattes";
import { clipAt } from "../../montage/params/clipparams";
import { sourceTime } from "../../montage/params/cliptime";
import { supersampleOf } from "../../montage/effects/generators";
import type { Composition, MediaSource, TimelineClip } from "../../montage/types";
import { handleHash } from "../engine/handleHash";
import type { EngineLink } from "./engineLink";
import { fitSize } from "./layer";
import type { PoolFrame } from "./montagePool";
import { fxImagesOf, genRaster, legacyCtx, legacyRaster, matteRaster } from "./rasters";
import { isStill, stillHandle, stillKey, stills, type Stills } from "./stills";
import type { Env, FxImages, NestedFrame, Route, SourceCtx, Texture } from "./types";

export interface Colour {
  stage8: boolean;
  precision: 0 | 1;
  linear: boolean;
}

/** 8-bit stage at depth 8, full precision at 32 bits, linear only deeper than 8 bits. */
export function colourOf(comp: Pick<Composition, "depth" | "linear">): Colour {
  const depth = comp.depth ?? 8;
  return { stage8: depth === 8, precision: depth === 32 ? 1 : 0, linear: depth > 8 && comp.linear === true };
}

/** Exact while paused and below pressure 2; the quality scale while playing, at most half under pressure 2. */
export function scaleOf(playing: boolean, quality: number, pressure: number): { exact: boolean; k: number } {
  const k = playing ? quality : 1;
  return { exact: !playing && pressure < 2, k: pressure >= 2 ? Math.min(0.5, k) : k };
}

/** Uploads into the engine, skipped while a handle's version is unchanged within an epoch. */
export class Uploads {
  private versions = new Map<number, { version: string; w: number; h: number }>();
  private epoch = -1;
  readonly used = new Set<number>();

  constructor(private readonly link: EngineLink) {}

  begin(): void {
    const e = this.link.engineEpoch();
    if (e !== this.epoch) this.versions.clear();
    this.epoch = e;
    this.used.clear();
  }

  upload(handle: number, el: CanvasImageSource, version: string): Texture | null {
    this.used.add(handle);
    if (this.has(handle, version)) {
      const known = this.versions.get(handle)!;
      return { handle, w: known.w, h: known.h };
    }
    const size = this.link.engineSource(handle, el);
    if (!size) return null;
    this.versions.set(handle, { version, w: size[0], h: size[1] });
    return { handle, w: size[0], h: size[1] };
  }

  /** Uploaded with this version in this epoch, and the engine still has it. */
  has(handle: number, version: string): boolean {
    return this.versions.get(handle)?.version === version && this.link.engineSourceHas(handle);
  }
}

/** Page elements the legacy drawer registered, by clip id ("tm:" + id for mattes). */
export type PageElements = (key: string) => HTMLVideoElement | HTMLImageElement | HTMLCanvasElement | null;

/** A video or image that can be drawn now; a seeking video is drawn but asks for another frame. */
export function elementReady(el: HTMLVideoElement | HTMLImageElement | HTMLCanvasElement): { ready: boolean; again: boolean; version: string; w: number; h: number } {
  if (typeof HTMLVideoElement !== "undefined" && el instanceof HTMLVideoElement) {
    const ready = el.readyState >= 2 && el.videoWidth > 0;
    return { ready, again: el.seeking, version: `${el.currentSrc}@${el.currentTime}`, w: el.videoWidth, h: el.videoHeight };
  }
  if (typeof HTMLImageElement !== "undefined" && el instanceof HTMLImageElement) {
    return { ready: el.complete && el.naturalWidth > 0, again: false, version: el.currentSrc || el.src, w: el.naturalWidth, h: el.naturalHeight };
  }
  const c = el as HTMLCanvasElement;
  return { ready: c.width > 0, again: false, version: `canvas@${c.dataset?.version ?? Date.now()}`, w: c.width, h: c.height };
}

export type MontageComp = Composition & { sources: MediaSource[] };

export interface MontageEnvInput {
  comp: MontageComp;
  /** The project's compositions, for nested ones. */
  comps: readonly Composition[];
  t: number;
  playing: boolean;
  /** Quality scale while playing. */
  quality: number;
  exportSwitch: boolean;
  /** The `split` switch: layers whose effects stay on the page are drawn from page-filtered canvases. */
  split: boolean;
  route: (type: string) => Route;
  elements: PageElements;
  /** The decoder pool for this frame, when its switch is on. */
  pool?: PoolFrame | null;
  /** Decoded stills; the shared ones when absent. */
  stills?: Stills;
}

/** A picture ready to upload, with the version that says when it changed. */
interface Picture {
  el: CanvasImageSource;
  version: string;
  w: number;
  h: number;
}

export interface MontageEnv {
  env: Env;
  /** A source was not ready or still seeking: draw again next frame. */
  again: () => boolean;
}

/** The real environment of the montage view for one drawn frame. */
export function montageEnv(link: EngineLink, uploads: Uploads, i: MontageEnvInput): MontageEnv {
  const { exact, k } = scaleOf(i.playing, i.quality, link.enginePressure());
  const W = i.comp.w;
  const H = i.comp.h;
  const frame = Math.round(i.t * (i.comp.fps || 25));
  let again = false;
  const still = i.stills ?? stills;
  still.onEpoch(link.engineEpoch());
  const fromPage = (key: string): Picture | null => {
    const el = i.elements(key);
    if (!el) return null;
    const r = elementReady(el);
    if (!r.ready) {
      again = true;
      return null;
    }
    if (r.again) again = true;
    return { el, version: r.version, w: r.w, h: r.h };
  };
  const fromStill = (src: MediaSource): Picture | null => {
    const got = still.peek(src);
    if ("wait" in got) again = true;
    return "picture" in got ? { el: got.picture, version: stillKey(src), w: got.w, h: got.h } : null;
  };
  const upload = (handle: number, pic: Picture | null, draw?: (el: CanvasImageSource, w: number, h: number) => HTMLCanvasElement | null): Texture | null => {
    if (!pic) return null;
    if (!draw || uploads.has(handle, pic.version)) return uploads.upload(handle, pic.el, pic.version);
    const c = draw(pic.el, pic.w, pic.h);
    return c ? uploads.upload(handle, c, pic.version) : null;
  };
  const source = (layer: FrameLayer, clip: TimelineClip, src: MediaSource | null, ctx: SourceCtx): Texture | null => {
    if (clip.gen) {
      const ss = supersampleOf(clip);
      const raster = genRaster(clip, W, H, ss);
      if (!raster) return null;
      const tex = uploads.upload(handleHash(`g:${ctx.keyPrefix}${ctx.id}`), raster.canvas, raster.version);
      return tex ? { ...tex, ss } : null;
    }
    // A still comes from its file, for a layer and for a track matte alike.
    if (isStill(src)) return upload(stillHandle(src!), fromStill(src!));
    const matte = layer.kind === ("matte" as FrameLayer["kind"]);
    const pooled = matte || !i.pool ? "element" : i.pool.serve(clip, src, ctx.t);
    if (pooled === "wait") return null;
    if (pooled !== "element") return pooled;
    const key = matte ? `tm:${clip.id}` : clip.id;
    return upload(handleHash(`v:${key}`), fromPage(key));
  };
  const legacyOf: NonNullable<Env["legacySource"]> = (_l, clip, src, ctx) =>
    upload(handleHash(`lg:${clip.id}`), isStill(src) ? fromStill(src!) : fromPage(clip.id), (el, w, h) => {
      // Drawn at the size the layer is fitted to, as the page shows it.
      const fit = fitSize(w, h, W, H);
      return legacyRaster(el, clip, fit.w, fit.h, 0, legacyCtx(W, H, ctx.t, ctx.frame, fit.w, fit.h));
    });
  const env: Env = {
    W,
    H,
    exact,
    ...colourOf(i.comp),
    k,
    fix: i.exportSwitch,
    t: i.t,
    frame,
    compute: link.engineFxCaps()?.compute === true,
    route: i.route,
    keyPrefix: "",
    featherShader: false,
    precompAsSource: false,
    source,
    ...(i.split ? { legacySource: legacyOf } : {}),
    matte: (clip) => {
      const m = matteRaster(clip, W, H);
      return m ? uploads.upload(handleHash(`m:${clip.id}`), m.canvas, m.version) : null;
    },
    fxImages: (clip, o) => {
      const got = fxImagesOf(clip, o);
      if ("pending" in got) return got;
      const out: FxImages = {};
      for (const [index, el] of Object.entries(got)) {
        const tex = uploads.upload(handleHash(`fxi:${clip.id}:${index}`), el, el.src);
        if (!tex) return { pending: true };
        out[Number(index)] = tex;
      }
      return out;
    },
    matteSource: matteSourceIn(i.comp, i.t),
    nested: (clip, src) => nestedFrame(i, clip, src),
  };
  return { env, again: () => again || i.pool?.pending() === true };
}

/** The track matte of a clip: its source clip at t and that clip's media. */
export function matteSourceIn(comp: MontageComp, t: number): Env["matteSource"] {
  return (clip) => {
    const m = matteSourceOf(comp, clip);
    if (!m) return null;
    return { clip: clipAt(m.clip, t), source: comp.sources.find((s) => s.id === m.clip.sourceId) ?? null };
  };
}

/** A nested composition at the clip's source time, with its own colour settings. */
function nestedFrame(i: MontageEnvInput, clip: TimelineClip, src: MediaSource): NestedFrame | null {
  const comp = i.comps.find((c) => c.id === src.compId);
  if (!comp) return null;
  const t = Math.max(0, sourceTime(clip, i.t));
  const full = { ...comp, sources: i.comp.sources };
  const c = colourOf(comp);
  return { desc: frameDescAt(full, t, { refs: true }), W: comp.w, H: comp.h, t, frame: Math.round(t * (comp.fps || 25)), stage8: c.stage8, precision: c.precision, linear: c.linear };
}

/** The dry environment: every source answers handle 1 at composition size; track mattes are the composition's own. */
export function dryEnv(comp: MontageComp, t: number, route: (type: string) => Route, split: boolean): Env {
  const tex = () => ({ handle: 1, w: comp.w, h: comp.h });
  return {
    W: comp.w,
    H: comp.h,
    exact: true,
    ...colourOf(comp),
    k: 1,
    fix: false,
    t,
    frame: Math.round(t * (comp.fps || 25)),
    compute: false,
    route,
    keyPrefix: "",
    featherShader: false,
    precompAsSource: true,
    source: tex,
    ...(split ? { legacySource: tex } : {}),
    matte: tex,
    fxImages: () => ({}),
    matteSource: matteSourceIn(comp, t),
    nested: () => null,
  };
}

/** After 90 failed draws in a row the view holds for 2000 ms with "stuck: " and the last reason. */
export class StuckHold {
  static readonly LIMIT = 90;
  static readonly HOLD_MS = 2000;
  private fails = 0;
  private until = 0;
  private reason = "";

  note(ok: boolean, reason: string, now: number): void {
    if (ok) {
      this.fails = 0;
      return;
    }
    this.fails++;
    if (this.fails >= StuckHold.LIMIT) {
      this.fails = 0;
      this.until = now + StuckHold.HOLD_MS;
      this.reason = `stuck: ${reason || "no frame"}`;
    }
  }

  /** The held reason while the hold lasts. */
  held(now: number): string | null {
    return now < this.until ? this.reason : null;
  }
}
