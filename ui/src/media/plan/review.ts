// The review viewer's frame: one picture with the reviewer's effects, the
// grade on the engine and whatever the engine cannot draw left to the page
// as a CSS filter on the engine's canvas.
import { frameDescAt } from "../../montage/effects/frameDesc";
import { effectDef } from "../../montage/effects/registry";
import { normalizeComposition, normalizeSource } from "../../montage/normalize";
import type { Composition, MediaSource } from "../../montage/types";
import type { ClipObject } from "../../montage/clip";
import type { Env, FrameDesc, Route, Texture } from "./types";

/** Effects that stay on the page in review whatever the engine could do. */
export const FB_HOLD: readonly string[] = ["vignette"];
export const REVIEW_FPS = 30;
const REVIEW_LENGTH = 1e6;

/** The engine's drawing scale of a W × H review picture shown in a box boxW wide. */
export function reviewScale(W: number, boxW: number): number {
  const w = Math.max(2, W);
  return Math.min(1, Math.min(w, Math.max(320, Math.round(boxW * 1.5))) / w);
}

/** The route of an effect in review: the held ones stay on the page. */
export const fbRoute =
  (route: (type: string) => Route) =>
  (type: string): Route =>
    FB_HOLD.includes(type) ? "legacy" : route(type);

const isGrade = (fx: ClipObject) => effectDef(fx.type)?.category === "grade";

/** The grade effects of a list, in order. */
export const frameGradeFx = (effects: readonly ClipObject[]): ClipObject[] => effects.filter(isGrade);

export interface FxSplit {
  /** Effects the engine draws. */
  engine: ClipObject[];
  /** Effects the page applies to the engine's canvas. */
  page: ClipObject[];
  /** A grade effect is off the GPU: the engine gets everything and the frame goes the page way. */
  legacy: boolean;
}

/** Split a review's effects between the engine and the page's CSS filter. */
export function splitFx(effects: readonly ClipObject[], route: (type: string) => Route): FxSplit {
  const on = effects.filter((fx) => fx && fx.on !== false);
  if (on.some((fx) => isGrade(fx) && route(String(fx.type)) !== "gpu")) return { engine: [...on], page: [], legacy: true };
  const at = on.findIndex((fx) => !isGrade(fx) && route(String(fx.type)) !== "gpu");
  if (at < 0) return { engine: [...on], page: [], legacy: false };
  const engine = on.filter((fx, i) => isGrade(fx) || i < at);
  return { engine, page: on.filter((fx) => !engine.includes(fx)), legacy: false };
}

export type ReviewKind = "image" | "video";

/** The one-clip review composition around the picture. */
export function reviewDoc(kind: ReviewKind, W: number, H: number, effects: readonly ClipObject[]): Composition & { sources: MediaSource[] } {
  const w = Math.max(2, Math.round(W));
  const h = Math.max(2, Math.round(H));
  const source = normalizeSource({ id: "fbsrc", kind: kind === "image" ? "still" : "media", still: kind === "image", name: "fbsrc", w, h, fps: REVIEW_FPS, duration: REVIEW_LENGTH, hasVideo: true });
  const comp = normalizeComposition(
    {
      id: "fb",
      name: "fb",
      w,
      h,
      fps: REVIEW_FPS,
      tracks: [{ id: "fb", kind: "video", name: "fb" }],
      clips: [{ id: "fbclip", trackId: "fb", sourceId: "fbsrc", at: 0, in: 0, out: REVIEW_LENGTH, effects: [...effects] }],
    },
    0,
  );
  // The composition's own reading keeps only colours; review pictures sit on nothing.
  return { ...comp, bg: "transparent", sources: [source] };
}

export const reviewFrameDesc = (doc: Composition & { sources: MediaSource[] }, time: number): FrameDesc => frameDescAt(doc, Math.max(0, time), { refs: true });

export interface ReviewEnvInput {
  W: number;
  H: number;
  time: number;
  playing: boolean;
  k: number;
  compute: boolean;
  route: (type: string) => Route;
  /** The picture uploaded into the engine. */
  source: () => Texture | null;
  legacySource?: Env["legacySource"];
}

/** The review's environment: 8-bit, not linear, no mattes, no nested compositions. */
export function envOf(r: ReviewEnvInput): Env {
  return {
    W: Math.max(2, Math.round(r.W)),
    H: Math.max(2, Math.round(r.H)),
    exact: !r.playing,
    stage8: true,
    precision: 0,
    linear: false,
    k: r.k,
    fix: false,
    t: r.time,
    frame: Math.floor(r.time * REVIEW_FPS),
    compute: r.compute,
    route: fbRoute(r.route),
    keyPrefix: "fb:",
    featherShader: false,
    precompAsSource: true,
    source: () => r.source(),
    ...(r.legacySource ? { legacySource: r.legacySource } : {}),
    matte: () => null,
    fxImages: () => ({}),
    matteSource: () => null,
    nested: () => null,
  };
}
