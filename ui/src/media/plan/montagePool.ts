// The montage view's video pictures from the decoder pool: configured once
// with the engine the bridge handed over, one claim tick per drawn frame,
// and the page element whenever the pool cannot serve a layer.
import { assetUrl } from "../../core/media/assetUrl";
import { mediaPathOf } from "../../core/media/mediaApi";
import { takesReversedCopy } from "../../montage/ops/clipProps";
import type { MediaSource, TimelineClip } from "../../montage/types";
import { sourceTime } from "../../montage/params/cliptime";
import { clearClaims, isClaimed, setClaimed } from "../decode/claims";
import { webEnvironment } from "../decode/environment";
import { poolEngineOf } from "../decode/poolEngine";
import { WcModeClock, wcNoteOf, type WcNote } from "../decode/viewerUse";
import { onWcEvent, wcAvailable, wcConfigure, wcConfigured, wcHeld, wcLayer, wcRelease, wcTick, type WcAnswer, type WcEvent, type WcMode } from "../decode/wcPool";
import type { Texture } from "./types";

/** A layer's picture from the pool: a texture, "wait" (not yet), or "element" (the page element serves it). */
export type Pooled = Texture | "wait" | "element";

export interface PoolFrame {
  mode: WcMode;
  /** Serves one layer; the clip is the one evaluated at the frame time. */
  serve(clip: TimelineClip, source: MediaSource | null, t: number): Pooled;
  /** Every pool handle this frame drew, and those the pool's cache holds. */
  keep(): number[];
  /** A layer was not ready or got a substitute: draw again. */
  pending(): boolean;
  note(): WcNote | null;
}

const clock = new WcModeClock();
const paths = new Map<string, string | null>();
let active = false;

/** The file of a media id, resolved once; undefined while it is looked up, null when it has none. */
function pathOf(mediaId: string): string | null | undefined {
  if (paths.has(mediaId)) return paths.get(mediaId);
  paths.set(mediaId, undefined as unknown as null);
  mediaPathOf(mediaId).then(
    (p) => paths.set(mediaId, p || null),
    () => paths.set(mediaId, null),
  );
  return undefined;
}

/** Video of a media file, not a still, not blended between frames, not played from its reversed copy. */
export function poolServes(clip: TimelineClip, source: MediaSource | null, blendOff: boolean): boolean {
  if (!source || source.kind !== "media" || !source.hasVideo || source.still || clip.gen) return false;
  if (clip.fblend === true && !clip.freeze && (clip.speed ?? 1) < 1 && !blendOff) return false;
  return !(clip.reverse && !clip.freeze && clip.revProxy && takesReversedCopy(clip, clip.revProxy));
}

/** The source time the pool decodes: the in point for a frozen clip. */
export const poolTime = (clip: TimelineClip, t: number): number => (clip.freeze ? clip.in : Math.max(0, sourceTime(clip, t)));

/** Turning the switch off gives every clip back to its element and closes the decoders. */
function release(): void {
  if (!active) return;
  active = false;
  clearClaims();
  wcRelease();
}

function configured(): boolean {
  if (wcConfigured()) return true;
  const engine = poolEngineOf();
  const env = engine ? webEnvironment(engine) : null;
  if (env) wcConfigure(env);
  return env !== null;
}

/** The pool for one drawn frame, or null when the switch is off or the web view has no decoders. */
export function poolFrame(on: boolean, playing: boolean, t: number, blendOff: boolean, now = performance.now()): PoolFrame | null {
  if (!on || !wcAvailable()) {
    release();
    return null;
  }
  if (!configured()) return null;
  active = true;
  const mode = clock.mode(playing, t, now);
  wcTick();
  const answers: WcAnswer[] = [];
  const used = new Set<number>();
  let pending = false;
  return {
    mode,
    serve(clip, source, at) {
      if (!poolServes(clip, source, blendOff)) return "element";
      const path = pathOf(source!.mediaId ?? "");
      if (path === undefined) {
        pending = true;
        return "wait";
      }
      if (path === null) return "element";
      const a = wcLayer({ layer: clip.id, url: assetUrl(path), path, t: poolTime(clip, at), mode });
      answers.push(a);
      // Not ready yet: the element still shows the clip unless the pool already took it.
      if (a === null) {
        pending = true;
        return isClaimed(clip.id) ? "wait" : "element";
      }
      if ("legacy" in a) {
        setClaimed(clip.id, false);
        return "element";
      }
      setClaimed(clip.id, true);
      used.add(a.handle);
      if (!a.final) pending = true;
      return { handle: a.handle, w: a.w, h: a.h };
    },
    keep: () => [...used, ...wcHeld()],
    pending: () => pending,
    note: () => wcNoteOf(answers),
  };
}

const REDRAWS: ReadonlySet<WcEvent["type"]> = new Set(["ready", "proxy", "material", "trim"]);

/** One redraw on the next animation frame after the pool's news. */
export function onPoolNews(redraw: () => void): () => void {
  let raf = 0;
  const off = onWcEvent((ev) => {
    if (!REDRAWS.has(ev.type) || raf) return;
    raf = requestAnimationFrame(() => {
      raf = 0;
      redraw();
    });
  });
  return () => {
    off();
    if (raf) cancelAnimationFrame(raf);
  };
}

/** Forgets resolved paths (tests). */
export function _poolReset(): void {
  paths.clear();
  active = false;
}
