// The looks of the notes over a picture that plays elsewhere: drawn by the
// media engine's review view when the frame renderer picks it, else by the
// page (the picture's own CSS filter, or the WebGL stage for effects a
// filter cannot make). The picture element is never remounted for a look.
import { useEffect, useLayoutEffect, useReducer, useRef, useState, type RefObject } from "react";
import { engineFlag } from "../../core/model/defaults";
import { cssFilterOf, svgFiltersOf } from "../../montage/effects/pageFilters";
import type { ClipObject } from "../../montage/clip";
import type { TimelineClip } from "../../montage/types";
import { fbLegacyCtx, fbLegacyId, planReview } from "../../media/plan/planReview";
import { GlStage, needsGlStage } from "../../media/viewer/GlStage";
import { onRepaint, paintFrame } from "../../media/viewer/frameRenderer";

type Picture = HTMLVideoElement | HTMLImageElement;

export interface LookLayerProps {
  picture: RefObject<Picture | null>;
  kind: "video" | "image";
  /** The picture's own size and the size it is shown at. */
  W: number;
  H: number;
  boxW: number;
  boxH: number;
  /** The effect group: "rev-" or "rvb-" and the version id. */
  groupId: string;
  effects: readonly ClipObject[];
  time: number;
  playing: boolean;
  settings: unknown;
  srcKey: string;
  url?: string;
}

function useRepaint(): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onRepaint(bump), []);
}

/** The page's way: a filter on the picture itself with its SVG parts, or the WebGL stage over it. */
function PageLook(p: LookLayerProps) {
  const defs = useRef<SVGDefsElement>(null);
  const [glFailed, setGlFailed] = useState(false);
  const clip = { id: fbLegacyId(p.srcKey), effects: [...p.effects] } as TimelineClip;
  const staged = !glFailed && needsGlStage(clip, p.kind);
  const k = p.W > 0 ? p.boxW / p.W : 1;
  const ctx = fbLegacyCtx(p.W, p.H, k, p.time);
  const filter = staged ? "" : cssFilterOf(clip, ctx);
  useLayoutEffect(() => {
    const el = p.picture.current;
    if (!el) return;
    el.style.filter = filter;
    return () => {
      el.style.filter = "";
    };
  }, [filter, p.picture]);
  useLayoutEffect(() => {
    defs.current?.replaceChildren(...(staged ? [] : svgFiltersOf(clip, ctx)));
  });
  return (
    <>
      <svg width="0" height="0" style={{ position: "absolute" }} aria-hidden="true">
        <defs ref={defs} />
      </svg>
      {staged && <GlStage clip={clip} t={p.time} fps={25} playing={p.playing} source={p.picture} onFail={() => setGlFailed(true)} />}
    </>
  );
}

export function LookLayer(p: LookLayerProps) {
  useRepaint();
  const [gpuFailed, setGpuFailed] = useState(false);
  useEffect(() => setGpuFailed(false), [p.srcKey]);
  if (p.effects.length === 0) return null;
  const legacy = () => <PageLook {...p} />;
  const gpu = () =>
    planReview({
      W: p.W,
      H: p.H,
      boxW: p.boxW,
      boxH: p.boxH,
      clip: { id: p.groupId, effects: [...p.effects] },
      kind: p.kind,
      time: p.time,
      playing: p.playing,
      settings: p.settings,
      srcKey: p.srcKey,
      elRef: p.picture,
      ...(p.url ? { url: p.url } : {}),
      onFail: () => setGpuFailed(true),
      style: { position: "absolute", inset: 0 },
    });
  return <div className="qn-rv__look" data-look={p.groupId}>{paintFrame("feedback", engineFlag(p.settings, "render") && !gpuFailed, { legacy, gpu }, p.settings)}</div>;
}
