// One clip on its lane: label, tooltip, thumbnail strip, poster or waveform
// (only the visible part is drawn), fade wedges, badges, layer marks and the
// proxy's progress.
import { memo, useEffect, useReducer } from "react";
import { translate } from "../../core/texts";
import { Waveform } from "../../media/Waveform";
import { compTc } from "../../montage/timecode";
import { effectsOf } from "../../montage/effects";
import { clipLength, dbToSlider, sourceTime, type MediaSource, type WorkingTimeline } from "../../montage";
import type { TimelineClip } from "../../montage/clip";
import type { NestedMark } from "./layerMarks";
import { LayerMarkFlags } from "./LayerMarkFlags";
import { stripTiles, THIN_CLIP_PX, tileWidth } from "./geometry";
import { labelColour } from "./labels";
import { useEdgeCut } from "./slide";
import { posterOf } from "./posters";
import { useProxyMark, type ProxyMark } from "./proxyMark";
import { onThumbs, thumbAt } from "./thumbs";

const tx = (key: string, v0?: unknown) => translate(`editor.tl.${key}`, v0 === undefined ? {} : { v0 });

export function clipLabel(clip: TimelineClip, src: MediaSource | undefined): string {
  const base = clip.name || (clip.gen ? String((clip.gen as { text?: unknown }).text ?? "") || translate(`gen.${String(clip.gen.type)}`) : (src?.name ?? ""));
  const speed = clip.speed ?? 1;
  return speed !== 1 ? `${base} · ${Math.round(speed * 100) / 100}×` : base;
}

export function clipTooltip(tl: ClipTc, clip: TimelineClip, src: MediaSource | undefined, alone: boolean): string {
  const end = clip.at + clipLength(clip);
  const lines = [clipLabel(clip, src), `${compTc(clip.at, tl)} — ${compTc(end, tl)}`];
  if ((clip.speed ?? 1) !== 1) lines.push(tx("clip.speed", clip.speed));
  if (clip.muted) lines.push(tx("clip.mute"));
  const fx = effectsOf(clip).length;
  if (fx) lines.push(tx("clip.fx", fx));
  if (alone) lines.push(tx("clip.single"));
  return lines.join("\n");
}

function useThumbs(): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onThumbs(bump), []);
}

function Strip({ clip, src, zoom, height, from, to }: { clip: TimelineClip; src: MediaSource; zoom: number; height: number; from: number; to: number }) {
  useThumbs();
  const w = tileWidth(height, src.w / Math.max(1, src.h));
  const tiles = stripTiles(to, w, zoom, (dt) => sourceTime(clip, clip.at + dt), src.duration).filter((t) => t.x + w >= from);
  return (
    <div className="qn-tl__strip" data-strip={tiles.length}>
      {tiles.map((t) => {
        const url = thumbAt(src, t.t);
        return url ? <img key={t.x} src={url} alt="" style={{ left: t.x, width: w, height }} draggable={false} /> : <span key={t.x} className="qn-tl__tile" style={{ left: t.x, width: w, height }} />;
      })}
    </div>
  );
}

/** The source's poster repeated along the visible part, one picture a tile. */
function Poster({ src, height, from, to }: { src: MediaSource; height: number; from: number; to: number }) {
  useThumbs();
  const url = posterOf(src);
  if (!url) return null;
  const w = tileWidth(height, src.w > 0 && src.h > 0 ? src.w / src.h : 16 / 9);
  const left = Math.floor(from / w) * w;
  return (
    <div
      className="qn-tl__strip qn-tl__poster"
      data-poster
      style={{ left, width: Math.max(0, to - left), backgroundImage: `url(${JSON.stringify(url)})`, backgroundSize: `${w}px ${height}px` }}
    />
  );
}

function ProxyBar({ mark }: { mark: ProxyMark }) {
  return (
    <div className="qn-tl__proxy" data-proxy={mark.status} title={mark.text}>
      <span style={{ width: mark.status === "building" ? `${Math.round(mark.ratio * 100)}%` : "100%" }} />
    </div>
  );
}

/** What the time codes of a clip need of its composition: kept as one object while they stay the same. */
export type ClipTc = Pick<WorkingTimeline, "fps" | "dropFrame" | "tcStart">;

export interface ClipBoxProps {
  tl: ClipTc;
  clip: TimelineClip;
  src: MediaSource | undefined;
  zoom: number;
  /** Timeline pixel at the left edge of the layer the clip is placed in. */
  origin: number;
  /** The part of the clip inside the view, in clip pixels. */
  from: number;
  to: number;
  height: number;
  audio: boolean;
  selected: boolean;
  alone: boolean;
  /** The volume line: a single selected clip, the select tool, an unlocked track. */
  volumeLine: boolean;
  /** Marks of the layers inside the composition the clip plays. */
  nested?: readonly NestedMark[] | undefined;
}

const gainDb = (gain: number | undefined): number => (gain === undefined ? 0 : gain > 0 ? 20 * Math.log10(gain) : -Infinity);

// The label alone follows the view's left edge while that edge cuts the clip: a step draws nothing else of it.
function ClipLabel({ id, from, width, text }: { id: string; from: number; width: number; text: string }) {
  const left = Math.max(4, from + 4, useEdgeCut(id) + 4);
  return (
    <span className="qn-tl__label" style={{ left, maxWidth: Math.max(0, width - left - 3) }}>
      {text}
    </span>
  );
}

function ClipBoxView({ tl, clip, src, zoom, origin, from, to, height, audio, selected, alone, volumeLine, nested }: ClipBoxProps) {
  const len = clipLength(clip);
  const left = clip.at * zoom - origin;
  const width = Math.max(2, len * zoom);
  const colour = labelColour(clip.color);
  const fx = effectsOf(clip).length;
  const animated = Object.keys(clip.kf ?? {}).length;
  const strip = !audio && src && (src.kind === "media" || src.kind === "seq") && src.hasVideo && width > 30;
  // Stills, and footage too narrow for a strip, show the source poster.
  const poster = !audio && !strip && src?.mediaId && (src.kind === "still" || src.still || src.hasVideo) && to > from;
  const proxy = useProxyMark(!audio && src && (src.kind === "media" || src.kind === "seq") ? src : undefined);
  const wave = audio && src?.peaks && to > from;
  const srcAt = (px: number) => sourceTime(clip, clip.at + px / zoom);
  // The tooltip is made when the pointer comes: thousands of clips need none of them drawn.
  const tip = (e: { currentTarget: HTMLElement }) => (e.currentTarget.title = clipTooltip(tl, clip, src, alone));
  const cls = `qn-tl__clip${audio ? " qn-tl__clip--audio" : ""}${clip.gen ? " qn-tl__clip--gen" : ""}${selected ? " qn-tl__clip--on" : ""}`;
  // A clip a few pixels wide is only its box (the lane draws such clips on its canvas unless selected).
  if (width < THIN_CLIP_PX)
    return <div className={cls} data-clip-id={clip.id} data-selected={selected ? "" : undefined} style={{ left, width, height: height - 2, ...(colour ? { borderColor: colour } : {}) }} onPointerEnter={tip} />;
  return (
    <div
      className={cls}
      data-clip-id={clip.id}
      data-selected={selected ? "" : undefined}
      data-at={clip.at}
      data-len={len}
      style={{ left, width, height: height - 2, ...(colour ? { borderColor: colour } : {}) }}
      onPointerEnter={tip}
    >
      {strip && <Strip clip={clip} src={src} zoom={zoom} height={height - 2} from={from} to={to} />}
      {poster && <Poster src={src} height={height - 2} from={from} to={to} />}
      {wave && (
        <div className="qn-tl__wave" style={{ left: from }}>
          <Waveform peaks={src.peaks!} source={src} clip={{ in: Math.min(srcAt(from), srcAt(to)), out: Math.max(srcAt(from), srcAt(to)) }} width={Math.max(1, Math.round(to - from))} height={height - 4} />
        </div>
      )}
      {(clip.fadeIn ?? 0) > 0 && <div className="qn-tl__fade qn-tl__fade--in" style={{ width: (clip.fadeIn ?? 0) * zoom }} title={tx("fade_in")} />}
      {(clip.fadeOut ?? 0) > 0 && <div className="qn-tl__fade qn-tl__fade--out" style={{ width: (clip.fadeOut ?? 0) * zoom }} title={tx("fade_out")} />}
      {width > 40 && (
        <>
          <span className="qn-tl__fadeh" data-fade="in" style={{ left: Math.max(0, (clip.fadeIn ?? 0) * zoom - 4) }} title={tx("fade_in")} />
          <span className="qn-tl__fadeh" data-fade="out" style={{ right: Math.max(0, (clip.fadeOut ?? 0) * zoom - 4) }} title={tx("fade_out")} />
        </>
      )}
      {volumeLine && (
        <div
          className="qn-tl__vol"
          data-volume
          style={{ top: Math.round((1 - dbToSlider(gainDb(clip.volume))) * (height - 6)) }}
          title={tx("volume", Number.isFinite(gainDb(clip.volume)) ? gainDb(clip.volume).toFixed(1) : "−∞")}
        />
      )}
      <ClipLabel id={clip.id} from={from} width={width} text={clipLabel(clip, src)} />
      <span className="qn-tl__badges">
        {fx > 0 && <span className="qn-tl__dot" title={tx("fx_dot", fx)} />}
        {clip.fblend && <span className="qn-tl__fb" title={tx("fblend")}>FB</span>}
        {animated > 0 && (
          <span className="qn-tl__anim" data-anim-badge>
            ◆{animated}
          </span>
        )}
      </span>
      <LayerMarkFlags clip={clip} zoom={zoom} width={width} nested={nested} />
      {proxy && <ProxyBar mark={proxy} />}
    </div>
  );
}

export const ClipBox = memo(ClipBoxView);
