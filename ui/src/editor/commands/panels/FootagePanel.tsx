// The footage panel ("Видеоряд"): a media item in a plain player with in and
// out marks, and "Наложить", which places the marked range at the playhead.
import { useEffect, useReducer, useRef } from "react";
import { proxyUrl } from "../../../core/media/mediaApi";
import { useMediaUrl } from "../../../core/media/useMediaUrl";
import { translate, useLanguage } from "../../../core/texts";
import { formatTc } from "../../../montage/timecode";
import type { EditorPage } from "../../editorPages";
import { runSelecting } from "../../timeline/actions";
import { usePage } from "../../usePage";
import { canOverlay, footageOf, isPicture, markedRange, onFootage, overlayEdit, setFootage } from "./footage";

const tx = (key: string) => translate(`editor.ae.footage.${key}` as never);

function useFootage(key: string) {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onFootage(bump), []);
  return footageOf(key);
}

export function FootagePanel({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  const f = useFootage(page.key);
  const player = useRef<HTMLVideoElement>(null);
  const tl = page.session.timeline();
  const source = tl.sources.find((s) => s.id === f.sourceId);
  const libraryUrl = useMediaUrl(source?.mediaId);
  if (!source) return <p className="qn-aep qn-aelayer__none" data-ae-footage="">{tx("none")}</p>;
  const url = proxyUrl(source.proxy) ?? libraryUrl;
  const fps = source.fps > 0 ? source.fps : tl.fps > 0 ? tl.fps : 25;
  const tc = (t: number) => formatTc(t, fps);
  const range = markedRange(source, f);
  const picture = isPicture(source);
  const total = Math.max(source.duration, 0.001);
  const pct = (t: number) => `${Math.min(100, Math.max(0, (t / total) * 100))}%`;
  const seek = (t: number) => {
    setFootage(page.key, { t });
    if (player.current) player.current.currentTime = t;
  };
  // The buttons read the marks and the player's time as they are at the click: a time update taken after the
  // last redraw must not be lost.
  const now = () => footageOf(page.key);
  const markIn = () => {
    const x = now();
    setFootage(page.key, { in: x.t, out: x.out !== null && x.out < x.t ? null : x.out });
  };
  const markOut = () => {
    const x = now();
    setFootage(page.key, { out: Math.max(x.t, markedRange(source, x)?.in ?? 0) });
  };
  const overlay = () => runSelecting(page, (x) => overlayEdit(x, source, now(), page.time));
  return (
    <div className="qn-aelayer" data-ae-footage={source.id}>
      <div className="qn-aelayer__head">
        <b className="qn-aelayer__name">{source.name}</b>
      </div>
      <div className="qn-aelayer__viewer qn-aefoot__player">
        {url && (picture ? <img src={url} alt="" /> : <video ref={player} src={url} controls preload="metadata" onTimeUpdate={(e) => setFootage(page.key, { t: e.currentTarget.currentTime })} />)}
      </div>
      <div className="qn-aelayer__bar">
        {range && (
          <>
            <button type="button" className="qn-aep__btn qn-aelayer__btn" title={tx("set_in")} data-footage-in-mark onClick={markIn}>
              {"{"}
            </button>
            <span className="qn-aelayer__time" data-footage-in>
              {tc(range.in)}
            </span>
            <div
              className="qn-aelayer__strip"
              data-footage-strip
              onClick={(e) => {
                const r = e.currentTarget.getBoundingClientRect();
                if (r.width > 0) seek(((e.clientX - r.left) / r.width) * total);
              }}
            >
              <div className="qn-aelayer__span" style={{ left: pct(range.in), width: `calc(${pct(range.out)} - ${pct(range.in)})` }} />
              <div className="qn-aelayer__head-line" style={{ left: pct(f.t) }} />
            </div>
            <span className="qn-aelayer__time" data-footage-out>
              {tc(range.out)}
            </span>
            <button type="button" className="qn-aep__btn qn-aelayer__btn" title={tx("set_out")} data-footage-out-mark onClick={markOut}>
              {"}"}
            </button>
            <span className="qn-aelayer__time" data-footage-dur>
              Δ {tc(range.out - range.in)}
            </span>
          </>
        )}
        <button type="button" className="qn-comp__btn" title={tx("overlay_tip")} data-footage-overlay disabled={!canOverlay(source, f, !page.readOnly)} onClick={overlay}>
          {tx("overlay")}
        </button>
      </div>
    </div>
  );
}
