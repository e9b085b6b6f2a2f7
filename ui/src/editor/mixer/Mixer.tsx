// The mixer panel: the master strip and one fader strip per audio track,
// each in decibels, with a level meter from the peaks under the playhead.
import { useEffect, useReducer, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { translate, useLanguage } from "../../core/texts";
import { useShownTime } from "../../media/viewer/timeStore";
import type { EditorPage } from "../editorPages";
import type { TimelineTrack, WorkingTimeline } from "../../montage/types";
import { usePage } from "../usePage";
import { viewerStateOf } from "../viewer/viewerState";
import { setMasterDb, setTrackDb, toggleTrackMute } from "./edits";
import { atZero, dbFraction, dbText, faderDb, gainToDb, MARKS_DB, meterDb, meterText, trackDb } from "./levels";
import "./mixer.css";

const pct = (d: number) => `${dbFraction(d) * 100}%`;

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.mixer.${key}` as never, params);

function usePlaying(key: string): boolean {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const s = viewerStateOf(key);
    s.listeners.add(bump);
    return () => void s.listeners.delete(bump);
  }, [key]);
  return viewerStateOf(key).play.playing;
}

interface StripProps {
  id: string;
  label: string;
  db: number;
  muted?: boolean | undefined;
  meter?: number | null | undefined;
  /** A new value; `live` while the drag goes on. */
  onDb: (d: number, live: boolean) => void;
  onMute?: (() => void) | undefined;
}

function Fader({ label, db, muted, meter, onDb }: Pick<StripProps, "label" | "db" | "muted" | "meter" | "onDb">) {
  const area = useRef<HTMLDivElement>(null);
  const fraction = (y: number) => {
    const r = area.current?.getBoundingClientRect();
    return r && r.height > 0 ? (r.bottom - y) / r.height : 0;
  };
  // The drag follows the window so that it goes on outside the strip; its last value is the one committed step.
  const down = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    let last: number | null = null;
    const move = (ev: PointerEvent) => {
      const d = faderDb(fraction(ev.clientY));
      if (d === last) return;
      last = d;
      onDb(d, true);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      if (last !== null) onDb(last, false);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };
  return (
    <div ref={area} className="qn-mixer__fader" data-mixer-fader title={tx("fader_tip", { v0: label })} onPointerDown={down} onDoubleClick={() => onDb(0, false)}>
      {MARKS_DB.map((m) => (
        <div key={m} className={`qn-mixer__mark${m === 0 ? " qn-mixer__mark--zero" : ""}`} style={{ bottom: pct(m) }}>
          <span>{m > 0 ? `+${m}` : m < 0 ? `−${-m}` : "0"}</span>
        </div>
      ))}
      <div className="qn-mixer__rail" />
      <div className={`qn-mixer__fill${muted ? " qn-mixer__fill--muted" : ""}`} style={{ height: pct(db) }} />
      <div className="qn-mixer__cap" style={{ bottom: pct(db) }} />
      {meter !== undefined && (
        <div className="qn-mixer__meter">
          {meter !== null && <div className={`qn-mixer__level${meter > 0 ? " qn-mixer__level--over" : ""}`} style={{ height: pct(meter) }} data-mixer-level={meter.toFixed(1)} />}
        </div>
      )}
    </div>
  );
}

function Strip({ id, label, db, muted, meter, onDb, onMute }: StripProps) {
  return (
    <div className="qn-mixer__strip" data-mixer-strip={id} data-db={db.toFixed(1)} data-muted={muted ? "" : undefined}>
      <div className="qn-mixer__label" title={label}>
        {label}
      </div>
      <Fader label={label} db={db} muted={muted} meter={meter} onDb={onDb} />
      <div className="qn-mixer__value" data-mixer-value>
        {muted ? tx("off") : dbText(db)}
      </div>
      {meter !== undefined && (
        <div className="qn-mixer__metertext" data-mixer-meter>
          {meterText(meter)}
        </div>
      )}
      <div className="qn-mixer__buttons">
        {onMute && (
          <button type="button" className={`qn-mixer__btn${muted ? " qn-mixer__btn--on" : ""}`} data-mixer-mute aria-pressed={!!muted} title={tx(muted ? "unmute" : "mute")} onClick={onMute}>
            M
          </button>
        )}
        <button type="button" className="qn-mixer__btn" data-mixer-reset title={tx("reset")} aria-label={tx("reset")} disabled={atZero(db)} onClick={() => onDb(0, false)}>
          0
        </button>
      </div>
    </div>
  );
}

export function Mixer({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  const playing = usePlaying(page.key);
  const t = useShownTime(playing, page.time);
  const tl = page.session.timeline();
  const commit = (next: (tl: WorkingTimeline) => WorkingTimeline, live: boolean) => page.session.commit(next(page.session.timeline()), live ? { live: true } : {});
  const tracks = tl.tracks.filter((tr): tr is TimelineTrack => tr.kind === "audio");
  return (
    <div className="qn-mixer" data-mixer>
      <div className="qn-mixer__strips">
        <Strip id="master" label={tx("master")} db={gainToDb(tl.master)} onDb={(d, live) => commit((x) => setMasterDb(x, d), live)} />
        {tracks.map((tr) => (
          <Strip
            key={tr.id}
            id={tr.id}
            label={tr.name}
            db={trackDb(tr)}
            muted={tr.muted}
            meter={meterDb(tl, tl.sources, tr, t)}
            onDb={(d, live) => commit((x) => setTrackDb(x, tr.id, d), live)}
            onMute={() => commit((x) => toggleTrackMute(x, tr.id), false)}
          />
        ))}
      </div>
      {tracks.length === 0 && <p className="qn-mixer__none">{tx("none")}</p>}
    </div>
  );
}
