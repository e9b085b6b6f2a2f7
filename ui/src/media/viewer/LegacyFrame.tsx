// The page-element path: every visible clip at the shown time as a positioned
// element (video, image or canvas picture) with its transform, opacity, blend
// mode and page filters as styles, in paint order.
import { useMemo, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from "react";
import { isAssetUrl } from "../../core/media/assetUrl";
import { useMediaUrl } from "../../core/media/useMediaUrl";
import { blendOf } from "../../montage/effects/blend";
import { frameDescAt, LAYER_FLAGS, type FrameRef } from "../../montage/effects/frameDesc";
import { generatorImage, shapeFollowingMask } from "../../montage/effects/generators";
import { featheredMasks, maskRasterOf } from "../../montage/effects/masks";
import { cssFilterOf, svgFiltersOf } from "../../montage/effects/pageFilters";
import type { Composition, MediaSource, MontageProject, TimelineClip } from "../../montage/types";
import { placedBox, shownClip } from "../../montage/placement";
import { ClipVideo } from "./ClipVideo";
import { fileKeyOf, snapshotOf } from "./frameSnapshots";
import { DEFAULT_MEDIA_MAX, decodedSizesVersion, fileWeight, liveClips, onDecodedSize } from "./liveBudget";
import { usePoster } from "./poster";
import { clampSpeed, sourceTime } from "../../montage/params/cliptime";
import { GlStage, needsGlStage } from "./GlStage";
import type { AudioClock } from "./playLoop";

export interface LegacyFrameProps {
  comp: Composition;
  project: MontageProject;
  time: number;
  playing: boolean;
  rate: number;
  proxies: boolean;
  /** The audio engine while it is the clock. */
  audio?: AudioClock | null;
  /** Drawing scale of the frame: 1 full, less while adaptive or at a lower quality. */
  q: number;
  /**
   * Screen pixels per composition pixel. This web view applies a page
   * filter's lengths in screen pixels whatever the frame's scale, so they
   * are given in screen pixels to stay the same share of the frame.
   */
  k?: number;
  depth?: number;
  /** The live budget in 1080p frames: at most this many media clips of 1080p or less play in live elements, fewer when larger (16 when absent). */
  mediaMax?: number;
  selection?: readonly string[];
  /** The `montage` switch: stills of elements are kept and shown for clips over the budget. */
  stills?: boolean;
}

const MAX_DEPTH = 12;

export const contentBox = (clip: TimelineClip, W: number, H: number) => {
  const b = clip.gen?.box as { x?: unknown; y?: unknown; w?: unknown; h?: unknown } | undefined;
  const n = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
  return b ? { x: n(b.x, 0), y: n(b.y, 0), w: n(b.w, W), h: n(b.h, H) } : { x: 0, y: 0, w: W, h: H };
};

/** The placement of an evaluated clip as the style of its box. */
export function boxStyle(c: TimelineClip, W: number, H: number): CSSProperties {
  const scale = c.scale ?? 1;
  const p = placedBox(contentBox(c, W, H), { x: c.x ?? 0, y: c.y ?? 0, scale, scaleY: c.scaleY ?? scale, rot: c.rot ?? 0 }, W, H);
  const flip = `${c.flipH ? " scaleX(-1)" : ""}${c.flipV ? " scaleY(-1)" : ""}`;
  return {
    position: "absolute",
    left: p.x,
    top: p.y,
    width: p.w,
    height: p.h,
    transform: `rotate(${c.rot ?? 0}deg)${flip}`,
    opacity: Math.max(0, Math.min(1, c.opacity ?? 1)),
    mixBlendMode: blendOf(c) === "normal" ? undefined : (blendOf(c) as CSSProperties["mixBlendMode"]),
  };
}

function Still({ source }: { source: MediaSource }) {
  const url = useMediaUrl(source.mediaId);
  // Loaded with CORS: the WebGL stage draws from this element, and a picture of another origin is refused a texture.
  return url ? <img className="qn-viewer__media" src={url} alt="" draggable={false} crossOrigin={isAssetUrl(url) ? "anonymous" : undefined} /> : <div className="qn-viewer__media" />;
}

function Generator({ clip, W, H }: { clip: TimelineClip; W: number; H: number }) {
  const gen = clip.gen;
  const masks = clip.masks;
  const url = useMemo(() => {
    // Only the generator and the masks change the drawing.
    const drawn = shapeFollowingMask(clip, W, H);
    return drawn ? generatorImage(drawn, W, H) : null;
  }, [gen, masks, W, H]);
  if (gen?.type === "null") return <div className="qn-viewer__marker" data-marker="null" />;
  return url ? <img className="qn-viewer__gen" src={url} alt="" draggable={false} data-gen={String(gen?.type)} /> : null;
}

function Filters({ clip, ctx }: { clip: TimelineClip; ctx: Parameters<typeof svgFiltersOf>[1] }) {
  const defs = svgFiltersOf(clip, ctx);
  if (defs.length === 0) return null;
  const html = defs.map((d) => d.outerHTML).join("");
  return <svg className="qn-viewer__defs" width="0" height="0" aria-hidden dangerouslySetInnerHTML={{ __html: `<defs>${html}</defs>` }} />;
}

/** The layer's masks as an alpha mask image stretched over its box. */
function useLayerMask(clip: TimelineClip, W: number, H: number): CSSProperties | null {
  const masks = clip.masks;
  const box = contentBox(clip, W, H);
  const url = useMemo(() => maskRasterOf(featheredMasks({ masks: masks ?? [] }), box.w, box.h)?.url ?? null, [masks, box.w, box.h]);
  if (!url) return null;
  const image = `url("${url}")`;
  return { WebkitMaskImage: image, maskImage: image, WebkitMaskSize: "100% 100%", maskSize: "100% 100%", WebkitMaskRepeat: "no-repeat", maskRepeat: "no-repeat" };
}

/** Frame blending: the clip's own switch, slower than real time, not frozen, and not off for the composition. */
const blendsFrames = (c: TimelineClip, comp: Composition): boolean => c.fblend === true && !c.freeze && clampSpeed(c.speed) < 1 && !comp.fblendOff;

/** The second element of a blended clip: the same clip one source frame ahead, drawn over it by the fraction of the frame passed. */
function nextFrameOf(c: TimelineClip, src: MediaSource, time: number): { clip: TimelineClip; mix: number } {
  const fps = src.fps > 0 ? src.fps : 25;
  const f = sourceTime(c, time) * fps;
  const step = (c.reverse ? -1 : 1) / fps;
  return { clip: { ...c, id: `${c.id}:next`, in: c.in + step, out: c.out + step }, mix: Math.round((f - Math.floor(f)) * 1000) / 1000 };
}

/** A media clip over the live budget: the still of its frame when one is kept, else its poster, else an empty box. */
function OverBudget({ clip, source, time, width, props }: { clip: TimelineClip; source: MediaSource; time: number; width: number; props: LegacyFrameProps }) {
  const fps = source.fps > 0 ? source.fps : 25;
  const kept = props.stills ? snapshotOf(fileKeyOf(clip, source, props.proxies), sourceTime(clip, time), fps, width) : undefined;
  const poster = usePoster(source.mediaId);
  const url = kept ?? poster;
  return url ? <img className="qn-viewer__media" src={url} alt="" draggable={false} data-over-budget={kept ? "still" : "poster"} /> : <div className="qn-viewer__media" data-over-budget="empty" />;
}

/** One of a motion-blurred layer's subframe copies: placed at its own time, weighed 1/count, added to the copies under it. */
interface Subframe {
  at: number;
  share: number;
  first: boolean;
}

/**
 * How a layer that is mounted but not shown is kept off the screen. A warm
 * video is only see-through, not hidden: this web view builds a hidden
 * layer's picture (its video and its copy's canvas) only once it is shown,
 * which on a loaded machine is half a second after the clip came on, while
 * a see-through one stays composited with its frame and comes on at once.
 * Its layer is kept composited from before it comes on until it goes, so
 * coming on changes nothing but its opacity.
 */
function unseen(warm: boolean, matteSrc: boolean, picture: "video" | "image"): CSSProperties {
  if (matteSrc) return { visibility: "hidden" };
  const kept: CSSProperties = picture === "video" ? { willChange: "opacity" } : {};
  return warm ? { ...kept, opacity: 0, pointerEvents: "none" } : kept;
}

/**
 * A track matte's source is not shown as a layer of its own: it stays mounted,
 * hidden and in time, as the page element ("tm:" + its id) that the GPU path
 * cuts the matted layer by.
 */
function Layer({ layer: r, props, warm = false, live = true, sub, matteSrc = false, alpha = 1 }: { layer: FrameRef; props: LegacyFrameProps; warm?: boolean; live?: boolean; sub?: Subframe; matteSrc?: boolean; alpha?: number }) {
  const { comp, project } = props;
  const raw = r.clip!;
  // A warm clip waits hidden at its own start, so its media is ready when it comes on.
  const time = warm ? raw.at : props.time;
  // Drawn where it shows: with its anchor, its parents and its group.
  const clip = shownClip(comp, raw, sub ? sub.at : time);
  const W = comp.w;
  const H = comp.h;
  const ctx = { k: props.k ?? 1, w: W, h: H, q: props.q, t: time };
  const [glFailed, setGlFailed] = useState(false);
  let inner: ReactNode = null;
  let picture: "video" | "image" = "image";
  const src = r.source;
  if (clip.gen) inner = <Generator clip={clip} W={W} H={H} />;
  else if (src?.kind === "comp" && src.compId) inner = <Nested project={project} compId={src.compId} parent={props} clip={clip} />;
  else if (src && (src.kind === "still" || src.still)) inner = <Still source={src} />;
  else if (src && src.hasVideo !== false && !live) inner = <OverBudget clip={raw} source={src} time={time} width={Math.round(contentBox(clip, W, H).w * props.q)} props={props} />;
  else if (src && src.hasVideo !== false) {
    picture = "video";
    const video = (c: TimelineClip, style?: CSSProperties) => (
      <ClipVideo clip={c} source={src} time={time} playing={props.playing && !warm} rate={props.rate} proxies={props.proxies} audio={props.audio ?? null} stillWidth={props.stills ? Math.round(contentBox(clip, W, H).w * props.q) : null} style={style} />
    );
    const next = blendsFrames(raw, comp) ? nextFrameOf(raw, src, time) : null;
    inner = next ? (
      <>
        {video(raw)}
        {video(next.clip, { opacity: next.mix })}
      </>
    ) : (
      video(raw)
    );
  }
  // A picture whose effects need the WebGL stage is drawn there with all of them; nested frames keep the page path.
  const staged = !glFailed && !warm && inner !== null && src?.kind !== "comp" && needsGlStage(clip, picture);
  if (staged) inner = <GlStage clip={clip} t={time - raw.at + (raw.in ?? 0)} fps={comp.fps} playing={props.playing} onFail={() => setGlFailed(true)}>{inner}</GlStage>;
  const filter = staged ? undefined : cssFilterOf(clip, ctx) || undefined;
  // The snapshot draws at composition size.
  const compFilter = filter && ctx.k !== 1 ? cssFilterOf(clip, { ...ctx, k: 1 }) : undefined;
  const contentFill = clip.gen?.box ? { inset: 0 } : undefined;
  const mask = useLayerMask(clip, W, H);
  const own = boxStyle(clip, W, H);
  const placed = alpha < 1 ? { ...own, opacity: Number(own.opacity ?? 1) * Math.max(0, alpha) } : own;
  // The copies add up in their isolated group; the group takes the layer's blend mode.
  const weighed = sub ? { opacity: Number(placed.opacity ?? 1) * sub.share, mixBlendMode: sub.first ? undefined : ("plus-lighter" as CSSProperties["mixBlendMode"]) } : null;
  return (
    <div className="qn-viewer__layer" data-layer={raw.id} data-warm={warm ? "" : undefined} data-matte-src={matteSrc ? "" : undefined} data-masked={mask ? "" : undefined} data-gl={staged ? "" : glFailed ? "failed" : undefined} data-comp-filter={compFilter} style={{ ...placed, ...weighed, filter, ...mask, ...unseen(warm, matteSrc, picture) }}>
      {staged ? null : <Filters clip={clip} ctx={ctx} />}
      {clip.gen?.box && inner ? <div style={{ position: "absolute", ...contentFill, left: -contentBox(clip, W, H).x, top: -contentBox(clip, W, H).y, width: W, height: H }}>{inner}</div> : inner}
    </div>
  );
}

function Nested({ project, compId, parent, clip }: { project: MontageProject; compId: string; parent: LegacyFrameProps; clip: TimelineClip }) {
  const comp = project.timelines.find((c) => c.id === compId);
  const depth = (parent.depth ?? 0) + 1;
  if (!comp || depth > MAX_DEPTH) return null;
  const local = sourceTime(clip, parent.time);
  return (
    <div className="qn-viewer__nested" style={{ width: comp.w, height: comp.h, transform: `scale(${parent.comp.w / comp.w}, ${parent.comp.h / comp.h})` }}>
      <LegacyFrame {...parent} comp={comp} time={local} depth={depth} k={(parent.k ?? 1) * (parent.comp.w / comp.w)} />
    </div>
  );
}

/** The media clips that keep live elements under the budget, each weighed by the frames its file decodes (as seen, else as recorded) and by its elements; the warm ones counted in paint order below the shown. */
function liveSet(comp: Composition, layers: { l: { kind: string }; r: FrameRef; warm: boolean }[], props: LegacyFrameProps): Set<string> {
  const selected = new Set(props.selection ?? []);
  const media = layers
    .map((x, paint) => ({ ...x, paint }))
    .filter(({ l }) => l.kind === "media")
    .map(({ r, warm, paint }) => {
      const c = r.clip!;
      const track = comp.tracks.find((t) => t.id === c.trackId);
      const file = fileKeyOf(c, r.source ?? {}, props.proxies);
      // A blended clip plays a second element of the same file one frame ahead.
      const weight = fileWeight(file, r.source) * (blendsFrames(c, comp) ? 2 : 1);
      return { id: c.id, audible: !c.muted && !track?.muted && r.source?.hasAudio !== false, selected: selected.has(c.id), warm, paint, weight };
    });
  return liveClips(media, props.mediaMax ?? DEFAULT_MEDIA_MAX);
}

/**
 * Motion blur by subframe copies of a generator's or a still's picture. A
 * media clip or a nested composition keeps one drawing: a copy would be one
 * more decoder of the same file per subframe, so it is drawn at the frame
 * time, as the GPU path refuses copies of media layers too.
 */
const blurCopies = (kind: string, r: FrameRef): boolean => !!r.mb && r.mb.times.length > 1 && (kind === "gen" || kind === "still");

function MotionBlur({ layer: r, props, alpha }: { layer: FrameRef; props: LegacyFrameProps; alpha: number }) {
  const times = r.mb!.times;
  const blend = blendOf(shownClip(props.comp, r.clip!, props.time));
  return (
    <div className="qn-viewer__mblur" data-mblur={times.length} style={{ position: "absolute", inset: 0, isolation: "isolate", mixBlendMode: blend === "normal" ? undefined : (blend as CSSProperties["mixBlendMode"]) }}>
      {times.map((at, i) => (
        <Layer key={i} layer={r} props={props} sub={{ at, share: 1 / times.length, first: i === 0 }} alpha={alpha} />
      ))}
    </div>
  );
}

const drawnOf = (desc: ReturnType<typeof frameDescAt>) => {
  const refs = desc.refs ?? [];
  return desc.layers
    .map((l, i) => ({ l, r: refs[i]! }))
    .filter(({ l, r }) => r?.clip && (l.kind === "media" || l.kind === "still" || l.kind === "gen" || l.kind === "comp" || l.kind === "seq" || l.kind === "plate"));
};

type Drawn = ReturnType<typeof drawnOf>[number];

/**
 * The drawn layers bottom first, each warm one already at the place it is
 * drawn at once it comes on (its track, above what that track shows now).
 * Moving a playing video element in the page blanks it, and the other
 * videos with it, for a while in this web view.
 */
function paintOrder(comp: Composition, drawn: Drawn[], warm: Drawn[]): (Drawn & { warm: boolean })[] {
  const trackAt = new Map(comp.tracks.map((k, i) => [k.id, i]));
  const rank = (x: Drawn) => trackAt.get(x.r.clip!.trackId ?? "") ?? -1;
  const all = [...drawn.map((x, i) => ({ ...x, warm: false, i })), ...warm.map((x, i) => ({ ...x, warm: true, i }))];
  // Stable within a track: the shown in their paint order, then the warm.
  return all.sort((a, b) => rank(a) - rank(b) || Number(a.warm) - Number(b.warm) || a.i - b.i);
}

/**
 * How far ahead media clips are mounted, hidden: a file's element takes
 * longer than half a second to load on a loaded machine (a VP9 file
 * through the page's player more still), and a clip that comes on before
 * its element has a picture is missing from the frame.
 */
export const VIDEO_WARM_S = 2;
const WARM_STEP_S = 0.5;

/** The layers of a composition at a time, bottom first; the media clips starting within VIDEO_WARM_S warm where they will be drawn. */
export function LegacyFrame(props: LegacyFrameProps) {
  const { comp, project, time } = props;
  const desc = useMemo(() => frameDescAt({ ...comp, sources: project.sources }, time, { refs: true, mblur: true }), [comp, project.sources, time]);
  const drawn = drawnOf(desc);
  // Looked up four times a second, not every frame. Paused too: a play started just before a clip has its element loaded.
  const aheadFrom = (props.depth ?? 0) === 0 ? Math.floor(time * 4) / 4 : -1;
  const ahead = useMemo(() => {
    if (aheadFrom < 0) return [];
    const seen = new Map<string, Drawn>();
    for (let at = aheadFrom + WARM_STEP_S; at <= aheadFrom + VIDEO_WARM_S + 1e-9; at += WARM_STEP_S)
      for (const x of drawnOf(frameDescAt({ ...comp, sources: project.sources }, at, { refs: true }))) if (!seen.has(x.r.clip!.id)) seen.set(x.r.clip!.id, x);
    return [...seen.values()];
  }, [comp, project.sources, aheadFrom]);
  const shown = new Set(drawn.map(({ r }) => r.clip!.id));
  const warm = ahead.filter(({ l, r }) => l.kind === "media" && r.clip!.at > time && !shown.has(r.clip!.id));
  useSyncExternalStore(onDecodedSize, decodedSizesVersion);
  const live = liveSet(comp, [...warm.map(({ l, r }) => ({ l, r, warm: true })), ...drawn.map(({ l, r }) => ({ l, r, warm: false }))], props);
  const placed = paintOrder(comp, drawn, warm);
  return (
    <div className="qn-viewer__layers" data-layers={drawn.length} style={{ width: comp.w, height: comp.h, background: comp.bg ?? "#000" }}>
      {placed.map(({ l, r, warm: isWarm }) => {
        if (isWarm) return <Layer key={r.clip!.id} layer={r} props={props} warm live={live.has(r.clip!.id)} />;
        const matteSrc = (l.flags & LAYER_FLAGS.MATTE_SRC) !== 0;
        // Transitions and fades: the opacity the frame gives the layer beside its own.
        const alpha = l.extra.alpha ?? 1;
        return blurCopies(l.kind, r) && !matteSrc ? <MotionBlur key={r.clip!.id} layer={r} props={props} alpha={alpha} /> : <Layer key={r.clip!.id} layer={r} props={props} live={live.has(r.clip!.id)} matteSrc={matteSrc} alpha={alpha} />;
      })}
    </div>
  );
}
