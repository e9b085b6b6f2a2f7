// The review viewer's GPU drawer: the picture with the grade on the engine
// and the rest of the effects as the page's filter on the engine's canvas.
import { useEffect, useLayoutEffect, useRef, type CSSProperties, type RefObject } from "react";
import { cssFilterOf, svgFiltersOf } from "../../montage/effects/pageFilters";
import { effectsOf } from "../../montage/effects/registry";
import type { TimelineClip } from "../../montage/types";
import type { ClipObject } from "../../montage/clip";
import { handleHash } from "../engine/handleHash";
import { compileFrame } from "./compile";
import { engineLink, engineStateNow, type EngineLink } from "./engineLink";
import { packFrame } from "./pack";
import { effectRoute } from "../fx";
import { envOf, fbRoute, reviewDoc, reviewFrameDesc, reviewScale, splitFx, type ReviewKind } from "./review";
import type { CompiledFrame, FrameDesc, Texture } from "./types";

/** Failed draws in a row after which the review gives up the GPU path. */
export const REVIEW_FAILS = 90;
/** Redraws continue this long after a change while a source is pending. */
export const PENDING_MS = 3000;

export interface ReviewProps {
  W: number;
  H: number;
  boxW: number;
  boxH: number;
  clip: Pick<TimelineClip, "id" | "effects" | "fxOff">;
  kind: ReviewKind;
  time: number;
  playing: boolean;
  settings: unknown;
  srcKey: string;
  elRef?: RefObject<HTMLVideoElement | HTMLImageElement | null>;
  url?: string;
  onFail?: () => void;
  style?: CSSProperties;
}

export type ReviewAnswer = { ok: true; element: React.ReactNode } | { ok: false; reason: string };

export const fbLegacyId = (key: string): string => `fb-lg:${key}`;
export const fbLegacyCtx = (W: number, H: number, k: number, t: number) => ({ k, w: W, h: H, pw: W, ph: H, q: 1, t, frame: Math.floor(t * 30) });

interface Prepared {
  desc: FrameDesc;
  page: ClipObject[];
  k: number;
}

function prepare(p: ReviewProps): Prepared {
  const route = fbRoute((type) => effectRoute(p.settings, type));
  const split = splitFx(effectsOf(p.clip), route);
  const doc = reviewDoc(p.kind, p.W, p.H, split.engine);
  return { desc: reviewFrameDesc(doc, p.time), page: split.page, k: reviewScale(p.W, p.boxW) };
}

export function planReview(p: ReviewProps): ReviewAnswer {
  const state = engineStateNow();
  if (state !== "ready") return { ok: false, reason: `not-ready: ${state}` };
  const prep = prepare(p);
  const route = fbRoute((type) => effectRoute(p.settings, type));
  const dry = compileFrame(prep.desc, envOf({ W: p.W, H: p.H, time: p.time, playing: p.playing, k: prep.k, compute: false, route, source: () => ({ handle: 1, w: p.W, h: p.H }) }));
  if (!dry.ok) return { ok: false, reason: dry.reason };
  return { ok: true, element: <ReviewGpuView p={p} prep={prep} /> };
}

const imageCache = new Map<string, HTMLImageElement>();

/** The picture element: the given one, or an image loaded from the URL. */
function pictureOf(p: ReviewProps): HTMLVideoElement | HTMLImageElement | null {
  if (p.elRef?.current) return p.elRef.current;
  if (!p.url || typeof Image === "undefined") return null;
  let img = imageCache.get(p.url);
  if (!img) {
    img = new Image();
    img.src = p.url;
    imageCache.set(p.url, img);
    if (imageCache.size > 32) imageCache.delete(imageCache.keys().next().value!);
  }
  return img;
}

interface Memo {
  key: string;
  job: CompiledFrame | null;
  el: unknown;
  handles: Set<number>;
  fails: number;
}

/** Upload the picture under the hash of "fb:" and its key; an image again only when it changed or was lost. */
function uploadPicture(link: EngineLink, p: ReviewProps, memo: Memo): Texture | null {
  const el = pictureOf(p);
  if (!el) return null;
  const handle = handleHash(`fb:${p.srcKey}`);
  const video = typeof HTMLVideoElement !== "undefined" && el instanceof HTMLVideoElement;
  if (video ? el.readyState < 2 || !el.videoWidth : !(el as HTMLImageElement).complete || !(el as HTMLImageElement).naturalWidth) return null;
  if (!video && memo.el === el && link.engineSourceHas(handle)) return { handle, w: (el as HTMLImageElement).naturalWidth, h: (el as HTMLImageElement).naturalHeight };
  const size = link.engineSource(handle, el);
  if (!size) return null;
  memo.el = el;
  return { handle, w: size[0], h: size[1] };
}

function drawReview(p: ReviewProps, prep: Prepared, canvas: HTMLCanvasElement, memo: Memo): boolean {
  const link = engineLink();
  if (!link || link.engineState() !== "ready") return false;
  const tex = uploadPicture(link, p, memo);
  if (!tex) return false;
  const env = envOf({ W: p.W, H: p.H, time: p.time, playing: p.playing, k: prep.k, compute: link.engineFxCaps()?.compute === true, route: fbRoute((type) => effectRoute(p.settings, type)), source: () => tex });
  // While playing the job is reused as long as nothing it depends on changed.
  const key = JSON.stringify([prep.desc.layers, prep.desc.refs?.map((r) => r.clip?.effects), env.exact, env.k, tex.handle, hasNoise(prep.desc) ? env.frame : 0]);
  let job = p.playing && memo.key === key ? memo.job : null;
  if (!job) {
    const r = compileFrame(prep.desc, env);
    if (!r.ok || !r.job) return false;
    job = r.job;
    memo.key = key;
    memo.job = job;
  }
  const drawn = link.engineDraw(packFrame(job), [canvas], "feedback");
  const gone = [...memo.handles].filter((h) => h !== tex.handle);
  if (gone.length) link.engineSourceDrop(gone);
  memo.handles = new Set([tex.handle]);
  return drawn.ok;
}

const hasNoise = (desc: FrameDesc) => (desc.refs ?? []).some((r) => (r.clip?.effects ?? []).some((fx) => fx.type === "noise"));

function ReviewGpuView({ p, prep }: { p: ReviewProps; prep: Prepared }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const defs = useRef<SVGDefsElement>(null);
  const memo = useRef<Memo>({ key: "", job: null, el: null, handles: new Set(), fails: 0 });
  const live = useRef({ p, prep });
  live.current = { p, prep };
  const pageClip = { id: fbLegacyId(p.srcKey), effects: prep.page };
  const filter = prep.page.length ? cssFilterOf(pageClip, fbLegacyCtx(p.W, p.H, prep.k, p.time)) : "";

  useLayoutEffect(() => {
    const d = defs.current;
    if (!d) return;
    d.replaceChildren(...(prep.page.length ? svgFiltersOf(pageClip, fbLegacyCtx(p.W, p.H, prep.k, p.time)) : []));
  });

  useEffect(() => {
    let raf = 0;
    let since = performance.now();
    const step = () => {
      const c = canvas.current;
      if (!c) return;
      const { p: props, prep: pr } = live.current;
      const ok = drawReview(props, pr, c, memo.current);
      memo.current.fails = ok ? 0 : memo.current.fails + 1;
      if (memo.current.fails >= REVIEW_FAILS) {
        memo.current.fails = 0;
        props.onFail?.();
        return;
      }
      if (props.playing || (!ok && performance.now() - since < PENDING_MS)) raf = requestAnimationFrame(step);
    };
    step();
    // Presented frames and loading events of the picture ask for a redraw.
    const el = pictureOf(live.current.p);
    const again = () => {
      since = performance.now();
      cancelAnimationFrame(raf);
      raf = requestAnimationFrame(step);
    };
    const events = ["seeked", "loadeddata", "load"];
    for (const e of events) el?.addEventListener(e, again);
    const video = el as (HTMLVideoElement & { requestVideoFrameCallback?: (cb: () => void) => number; cancelVideoFrameCallback?: (id: number) => void }) | null;
    let vfc = 0;
    const presented = () => {
      again();
      vfc = video?.requestVideoFrameCallback?.(presented) ?? 0;
    };
    if (video?.requestVideoFrameCallback) vfc = video.requestVideoFrameCallback(presented);
    return () => {
      cancelAnimationFrame(raf);
      for (const e of events) el?.removeEventListener(e, again);
      if (vfc) video?.cancelVideoFrameCallback?.(vfc);
    };
  }, [p.time, p.playing, p.srcKey, p.url, prep.desc]);

  return (
    <div className="qn-review__gpu" style={{ position: "relative", width: p.boxW, height: p.boxH, ...p.style }}>
      <svg width="0" height="0" style={{ position: "absolute" }} aria-hidden="true">
        <defs ref={defs} />
      </svg>
      <canvas ref={canvas} data-gpu-frame="feedback" width={Math.max(1, Math.round(p.W * prep.k))} height={Math.max(1, Math.round(p.H * prep.k))} style={{ width: "100%", height: "100%", filter: filter || undefined }} />
    </div>
  );
}
