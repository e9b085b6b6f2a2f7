// The recording bar under the stage: the walkthrough's own playback and
// time line with a button per mark made while recording, its voice level,
// the window, the MP4 copy, the undo of the last part and the removal; the
// movable window over the stage and the replayed pointer on the frame.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { createPortal } from "react-dom";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { t, translate } from "../../core/texts";
import { inRecordScope } from "../model/ops";
import type { ReviewSession, SideTrack, WalkthroughRecord } from "../model/session";
import type { FollowSource } from "../session/answerFollow";
import { useRecordPlayback, type RecordPlayback } from "./recordPlayback";
import { noteRecordTime } from "./recordTime";
import { playbackKit, pointerKit } from "./trackKits";
import { mss, undoneRecord, type Walkthrough } from "./walkthrough";
import "./record.css";

const P = pointerKit();
const V = playbackKit();
const DRAG_PX = 3;
const PIP_MIN = 140;
const PIP_MAX = 4096;

export interface RecordMark {
  n: number;
  recT: number;
  text: string;
  versionId: string;
  noteId: string | null;
  t: number;
}

/** A note opened on the record under `key`: the bar showing that record seeks it to the note's time. */
export interface RecordSeek {
  key: string;
  noteId: string;
  /** Counts the requests, so that opening the same note again seeks again. */
  nonce: number;
}

/** The notes and drawings of the record's scope that carry a recording time, in its order. */
export function recordMarks(s: ReviewSession, key: string): RecordMark[] {
  const out: Omit<RecordMark, "n">[] = [];
  for (const v of s.versions) {
    if (!inRecordScope(s, key, v)) continue;
    for (const c of v.comments) if (c.recT !== undefined) out.push({ recT: c.recT, text: String(c.text ?? "").replace(/<[^>]*>/g, ""), versionId: v.id, noteId: c.id, t: c.t });
    for (const sh of v.shapes) {
      if (sh.recT === undefined || v.comments.some((c) => c.recT !== undefined && (c.shapeId === sh.id || c.shapeIds?.includes(sh.id)))) continue;
      out.push({ recT: sh.recT, text: "", versionId: v.id, noteId: null, t: sh.t ?? 0 });
    }
  }
  return out.sort((a, b) => a.recT - b.recT).map((m, i) => ({ ...m, n: i + 1 }));
}

/** A side track of 4 numbers a sample (the pointer, the playback), empty until read. */
function useTrack(side: SideTrack | undefined): number[] {
  const [track, setTrack] = useState<number[]>([]);
  const src = side?.src ?? "";
  useEffect(() => {
    let live = true;
    setTrack([]);
    if (!src) return;
    void import("../session/media")
      .then((m) => m.pictureUrl(src))
      .then((url) => fetch(url))
      .then((r) => r.json() as Promise<unknown>)
      .then((v) => live && Array.isArray(v) && v.length % 4 === 0 && setTrack(v as number[]))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [src]);
  return track;
}

/** The recorded pointer, drawn over the frame shown at the playback's time. */
function PointerDot({ track, at }: { track: number[]; at: number }) {
  const p = P.at(track, at);
  const frame = typeof document !== "undefined" ? document.querySelector(".qn-rv__frame") : null;
  if (!p || !frame) return null;
  const r = frame.getBoundingClientRect();
  return (
    <span
      className={p.down ? "qn-rec__dot qn-rec__dot--down" : "qn-rec__dot"}
      data-rec-dot={`${p.x.toFixed(3)},${p.y.toFixed(3)}`}
      style={{ left: r.left + p.x * r.width, top: r.top + p.y * r.height }}
    />
  );
}

const stageEl = (): Element | null => (typeof document !== "undefined" ? document.querySelector(".qn-rv__stage") : null);

type Pip = { x: number; y: number; w: number; hidden: boolean };
const pipOf = (): Pip => {
  const v = (getUiPrefs().reviewPip ?? {}) as Partial<Pip>;
  return { x: v.x ?? 16, y: v.y ?? 16, w: v.w ?? 260, hidden: v.hidden === true };
};

function RecordWindow({ record, play, pip, setPip }: { record: WalkthroughRecord; play: RecordPlayback; pip: Pip; setPip(p: Pip): void }) {
  const ref = useRef<HTMLDivElement>(null);
  const drag = (e: ReactPointerEvent<HTMLElement>, kind: "move" | "size") => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const from = { x: e.clientX, y: e.clientY, pip };
    let moved = false;
    const move = (m: PointerEvent) => {
      const dx = m.clientX - from.x;
      const dy = m.clientY - from.y;
      if (!moved && Math.hypot(dx, dy) <= DRAG_PX) return;
      moved = true;
      if (kind === "move") setPip({ ...from.pip, x: Math.max(0, from.pip.x + dx), y: Math.max(0, from.pip.y + dy) });
      else setPip({ ...from.pip, w: Math.min(PIP_MAX, Math.max(PIP_MIN, from.pip.w + dx)) });
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (!moved && kind === "move") play.toggle();
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <div ref={ref} className="qn-rec__pip" data-rec-window="" style={{ left: pip.x, top: pip.y, width: pip.w, height: (pip.w * 9) / 16 }} onPointerDown={(e) => drag(e, "move")}>
      <div className="qn-rec__pip-head">
        <span className="qn-rec__pip-name">{record.name}</span>
        <button type="button" className="qn-rv__mini" title={t("rec.hide_tip")} onPointerDown={(e) => e.stopPropagation()} onClick={() => setPip({ ...pip, hidden: true })}>
          ✕
        </button>
      </div>
      <div className="qn-rec__pip-body">
        <span className="qn-rec__pip-state">{play.playing ? "❚❚" : "▶"}</span>
        <span>
          {mss(play.t)} / {mss(play.dur)}
        </span>
      </div>
      <span className="qn-rec__pip-corner" title={t("rec.resize_tip")} onPointerDown={(e) => drag(e, "size")} />
    </div>
  );
}

export interface RecordBarProps {
  session: ReviewSession;
  recordKey: string;
  record: WalkthroughRecord;
  w: Walkthrough;
  readOnly: boolean;
  recording: boolean;
  onMark(m: RecordMark): void;
  /** The last note opened: seeks this bar when it belongs to its record. */
  seekNote?: RecordSeek | null;
  /** The seek was taken: a bar shown later does not take it again. */
  onSought?(): void;
  /** While the record plays with a playback track: its sample now, to drive the video. */
  onFollow?(source: FollowSource | null): void;
  /** Where the bar's playback stands, for the view's own use. */
  onTime?(t: number | null): void;
}

export function RecordBar(p: RecordBarProps) {
  const [muted, setMuted] = useState(false);
  const [volume, setVolume] = useState(100);
  const play = useRecordPlayback(p.record, muted, volume / 100);
  const track = useTrack(p.record.cursor);
  const played = useTrack(p.record.video);
  const seekNote = p.seekNote ?? null;
  const onSought = p.onSought;
  const sought = useRef(0);
  useEffect(() => {
    if (!play || !seekNote || seekNote.nonce === sought.current || seekNote.key !== p.recordKey) return;
    sought.current = seekNote.nonce;
    const at = noteRecordTime(p.session, p.recordKey, p.record, seekNote.noteId);
    if (at !== null) play.seek(at);
    onSought?.();
  }, [seekNote, p.recordKey, p.record, p.session, play, onSought]);
  const onFollow = p.onFollow;
  const el = play?.el ?? null;
  const following = !!play?.playing && V.count(played) > 0;
  useEffect(() => {
    if (!onFollow || !el || !following) return;
    onFollow({ key: p.recordKey, playback: () => V.at(played, el.currentTime) });
    return () => onFollow(null);
  }, [onFollow, el, following, played, p.recordKey]);
  const [pip, setPipState] = useState<Pip>(pipOf);
  const setPip = (next: Pip) => {
    setPipState(next);
    patchUiPrefs({ reviewPip: next });
  };
  const onTime = p.onTime;
  useEffect(() => onTime?.(play && play.playing ? play.t : null), [onTime, play?.t, play?.playing]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!play) return null;
  const marks = recordMarks(p.session, p.recordKey);
  const canUndo = !p.readOnly && !!undoneRecord(p.record);
  const line = (e: ReactPointerEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    play.seek(((e.clientX - r.left) / Math.max(1, r.width)) * play.dur);
  };
  const at = (sec: number) => `${play.dur > 0 ? Math.min(100, (sec / play.dur) * 100) : 0}%`;
  const addition = p.session.owner?.kind === "fb_answer" ? p.session.owner.addition : undefined;
  return (
    <div className="qn-rec__bar" data-rec-bar={p.recordKey} data-rec-t={play.t.toFixed(2)} data-rec-dur={play.dur.toFixed(2)} data-rec-playing={play.playing ? "" : undefined}>
      <button type="button" className="qn-rv__btn" title={t("rec.play_tip")} data-rec-play="" onClick={play.toggle} disabled={p.recording}>
        {play.playing ? "❚❚" : "▶"}
      </button>
      <div className="qn-rec__line" title={t("rec.line_tip")} onPointerDown={line}>
        {addition !== undefined && <span className="qn-rec__added" style={{ left: at(Math.max(0, play.dur - addition)) }} title={t("rec.added_here")} />}
        {marks.map((m) => (
          <button
            key={`${m.n}`}
            type="button"
            className="qn-rec__mark"
            style={{ left: at(m.recT) }}
            title={translate("rec.mark_tip", { v0: m.n, v1: m.text.slice(0, 80) })}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => (play.seek(m.recT), p.onMark(m))}
          >
            {m.n}
          </button>
        ))}
        <span className="qn-rec__head" style={{ left: at(play.t) }} />
      </div>
      <span className="qn-rec__time">
        {mss(play.t)} / {mss(play.dur)}
      </span>
      <button type="button" className="qn-rv__btn" title={t(muted ? "rec.unmute" : "rec.mute")} onClick={() => setMuted((v) => !v)}>
        {muted ? "🔇" : "🔊"}
      </button>
      <input type="range" min={0} max={100} value={volume} title={t("rec.volume")} aria-label={t("rec.volume")} onChange={(e) => setVolume(Number(e.target.value))} />
      {pip.hidden && !p.readOnly && (
        <button type="button" className="qn-rv__btn" title={t("rec.window_tip")} onClick={() => setPip({ ...pip, hidden: false })}>
          {t("rec.window")}
        </button>
      )}
      {!p.readOnly && (
        <button type="button" className="qn-rv__btn" title={t("rec.mp4_tip")} data-rec-mp4="" onClick={() => void p.w.exportMp4(p.recordKey)}>
          MP4
        </button>
      )}
      {canUndo && (
        <button type="button" className="qn-rv__btn" title={t("rec.undo_tip")} data-fb-record-undo="" onClick={() => void p.w.undoLast(p.recordKey)}>
          ⤺
        </button>
      )}
      {!p.readOnly && (
        <button type="button" className="qn-rv__btn" title={translate("rec.remove_tip", { v0: p.record.name })} data-rec-remove="" onClick={() => p.w.remove(p.recordKey)}>
          ✕
        </button>
      )}
      {!play.playing && !play.atEnd && (
        <span className="qn-rec__partial">
          {t("rec.not_all")}{" "}
          <button type="button" className="qn-rv__link" onClick={() => play.seek(play.dur)}>
            {t("rec.to_end")}
          </button>
        </span>
      )}
      {!p.readOnly && !pip.hidden && stageEl() && createPortal(<RecordWindow record={p.record} play={play} pip={pip} setPip={setPip} />, stageEl()!)}
      {play.playing && <PointerDot track={track} at={play.t} />}
    </div>
  );
}
