// The review timeline of a video: the ruler, the segments between cuts, the
// note marks and the messages bound to moments, the playhead. Dragging
// scrubs with snapping (Alt off); the blade tool cuts instead.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useBoxSize } from "../../core/widgets/useBoxSize";
import { t, translate } from "../../core/texts";
import { ContextMenu, ContextMenuItem } from "../../frame";
import { plainText, segments, timecode, type ShownNote } from "../model/ops";
import type { ReviewVersion } from "../model/session";
import { usePlayState, type Player } from "./player";
import { cutNear, rulerTicks, snapMarks, snapTime } from "./timelineScale";

export interface TimelineProps {
  version: ReviewVersion;
  notes: readonly ShownNote[];
  /** Times of the discussion's messages bound to moments of this version. */
  moments: readonly number[];
  player: Player;
  blade: boolean;
  readOnly: boolean;
  showTc: boolean;
  selectedNote: ShownNote | null;
  hoverNoteId: string | null;
  onHoverNote(id: string | null): void;
  onSelectNote(n: ShownNote): void;
  onCut(at: number): void;
  onUncut(at: number): void;
  onSegment(seg: { a: number; b: number }): void;
  onWriteAt?: ((at: number) => void) | null;
}

function Playhead({ player, pps, showTc }: { player: Player; pps: number; showTc: boolean }) {
  const at = usePlayState(player, (s) => s.t);
  return (
    <div className="qn-rv__playhead" style={{ left: at * pps }} data-rv-playhead={at.toFixed(3)}>
      {showTc && <span className="qn-rv__playhead-tc">{timecode(at)}</span>}
    </div>
  );
}

export function Timeline(p: TimelineProps) {
  const ref = useRef<HTMLDivElement>(null);
  const width = useBoxSize(ref).w;
  const dur = usePlayState(p.player, (s) => s.dur) || p.version.dur;
  const pps = dur > 0 && width > 0 ? width / dur : 0;
  const [menu, setMenu] = useState<{ x: number; y: number; at: number } | null>(null);
  const scrub = useRef(false);
  const ticks = rulerTicks(dur, pps);
  const segs = segments({ cuts: p.version.cuts, dur });
  const own = p.notes.filter((n) => n.versionId === p.version.id);
  const marks = snapMarks(dur, own, p.version.cuts);

  const timeAt = (e: { clientX: number }): number => {
    const r = ref.current?.getBoundingClientRect();
    if (!r || !(pps > 0)) return 0;
    return Math.min(dur, Math.max(0, (e.clientX - r.left) / pps));
  };
  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const at = timeAt(e);
    if (p.blade && !p.readOnly) {
      p.onCut(at);
      return;
    }
    scrub.current = true;
    e.currentTarget.setPointerCapture(e.pointerId);
    p.player.pause();
    p.player.seek(snapTime(at, marks, pps, e.altKey));
  };
  const move = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (scrub.current) p.player.seek(snapTime(timeAt(e), marks, pps, e.altKey));
  };
  const up = () => {
    scrub.current = false;
  };
  const near = menu ? cutNear(menu.at, p.version.cuts, pps) : null;
  return (
    <div className="qn-rv__timeline" data-rv-timeline="">
      <div
        ref={ref}
        className={p.blade ? "qn-rv__tl-body qn-rv__tl-body--blade" : "qn-rv__tl-body"}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={up}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu({ x: e.clientX, y: e.clientY, at: timeAt(e) });
        }}
      >
        <div className="qn-rv__tl-ruler">
          {ticks.map((k) => (
            <div key={k.t} className={k.major ? "qn-rv__tick qn-rv__tick--major" : "qn-rv__tick"} style={{ left: k.t * pps }}>
              {k.label && <span>{k.label}</span>}
            </div>
          ))}
        </div>
        <div className="qn-rv__tl-segs">
          {segs.map((s, i) => (
            <button
              key={`${s.a}-${s.b}`}
              type="button"
              className="qn-rv__seg"
              style={{ left: s.a * pps, width: Math.max(1, (s.b - s.a) * pps) }}
              title={translate("review.segment_tip", { v0: i + 1, v1: timecode(s.a), v2: timecode(s.b) })}
              onPointerDown={(e) => e.stopPropagation()}
              onClick={() => p.onSegment(s)}
            />
          ))}
          {p.version.cuts.map((c) => (
            <div
              key={c}
              className="qn-rv__cut"
              style={{ left: c * pps }}
              title={translate("review.cut_tip", { v0: timecode(c) })}
              onPointerDown={(e) => e.stopPropagation()}
              onDoubleClick={() => !p.readOnly && p.onUncut(c)}
            />
          ))}
        </div>
        <div className="qn-rv__tl-marks">
          {p.notes.map((n) => {
            const other = n.versionId !== p.version.id;
            const on = n.id === p.hoverNoteId || n.id === p.selectedNote?.id;
            return (
              <button
                key={`${n.versionId}:${n.id}`}
                type="button"
                className={`qn-rv__mark${n.done ? " qn-rv__mark--done" : ""}${on ? " qn-rv__mark--on" : ""}`}
                style={{ left: n.t * pps, opacity: n.alpha }}
                data-rv-mark={n.id}
                title={`${translate("review.mark_tip", { v0: n.n, v1: n.versionN, v2: timecode(n.t), v3: other ? t("review.mark_other") : "" })}\n${plainText(n.text)}`}
                onPointerDown={(e) => e.stopPropagation()}
                onPointerEnter={() => p.onHoverNote(n.id)}
                onPointerLeave={() => p.onHoverNote(null)}
                onClick={() => p.onSelectNote(n)}
              />
            );
          })}
          {p.moments.map((m, i) => (
            <span key={`m${i}`} className="qn-rv__moment" style={{ left: m * pps }} />
          ))}
        </div>
        <Playhead player={p.player} pps={pps} showTc={p.showTc} />
      </div>
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} width={220} onClose={() => setMenu(null)}>
          {p.onWriteAt && <ContextMenuItem label={t("review.write_here")} onClick={() => (p.onWriteAt?.(menu.at), setMenu(null))} />}
          {!p.readOnly && <ContextMenuItem label={t("review.cut_here")} onClick={() => (p.onCut(menu.at), setMenu(null))} />}
          {!p.readOnly && near !== null && <ContextMenuItem label={t("review.uncut")} onClick={() => (p.onUncut(near), setMenu(null))} />}
        </ContextMenu>
      )}
    </div>
  );
}
