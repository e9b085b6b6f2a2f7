// Comparing versions. In a video session the partner plays over the current
// version, shown left of a line the user drags, kept in step with it. In a
// still session the dialog shows one picture in two exchange versions side
// by side or as a wipe.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { logAction } from "../../core/actionlog";
import { t } from "../../core/texts";
import { Modal } from "../../frame";
import type { ReviewSession, ReviewVersion } from "../model/session";
import { pictureUrl, useResolved } from "./media";
import type { Player } from "./player";
import { StagePicture } from "./StagePicture";

/** The partner is sought again when it drifts this far from the main video. */
export const COMPARE_DRIFT_S = 0.12;

function follow(partner: HTMLVideoElement, player: Player): void {
  const s = player.state();
  if (Math.abs(partner.currentTime - s.t) > COMPARE_DRIFT_S) partner.currentTime = s.t;
  if (s.playing && !s.backwards && partner.paused) void partner.play().catch(() => undefined);
  if ((!s.playing || s.backwards) && !partner.paused) partner.pause();
}

export function CompareOverlay({ partner, player, line, readOnlyLine = false, onLine }: { partner: ReviewVersion; player: Player; line: number; readOnlyLine?: boolean; onLine(x: number): void }) {
  const el = useRef<HTMLVideoElement | HTMLImageElement | null>(null);
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const sync = () => el.current instanceof HTMLVideoElement && follow(el.current, player);
    const off = player.subscribe(sync);
    const timer = setInterval(sync, 250);
    return () => {
      off();
      clearInterval(timer);
    };
  }, [player, partner.id]);
  const drag = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (readOnlyLine || e.button !== 0) return;
    e.stopPropagation();
    e.currentTarget.setPointerCapture(e.pointerId);
  };
  const move = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!e.currentTarget.hasPointerCapture(e.pointerId)) return;
    const r = host.current?.getBoundingClientRect();
    if (r && r.width > 0) onLine(Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)));
  };
  return (
    <div ref={host} className="qn-rv__compare" data-rv-compare={partner.id}>
      <div className="qn-rv__compare-pic" style={{ clipPath: `inset(0 ${(1 - line) * 100}% 0 0)` }}>
        <StagePicture src={partner.src} kind={partner.kind} elRef={el} muted className="qn-rv__pic" />
      </div>
      <div className="qn-rv__compare-line" style={{ left: `${line * 100}%` }} title={t("review.compare_line_tip")} onPointerDown={drag} onPointerMove={move} />
    </div>
  );
}

/** The exchange versions holding the current item as a picture with a source: one each, by version and number. */
export function stillPartners(s: ReviewSession, current: ReviewVersion | null): ReviewVersion[] {
  if (!current || current.kind !== "image" || !current.fbItemId) return [];
  const byVersion = new Map<number, ReviewVersion>();
  for (const v of s.versions) {
    if (v.kind !== "image" || !v.src || v.fbItemId !== current.fbItemId || v.fbVersionId === undefined) continue;
    const had = byVersion.get(v.fbVersionId);
    if (!had || v.n < had.n) byVersion.set(v.fbVersionId, v);
  }
  return [...byVersion.entries()].sort((a, b) => a[0] - b[0] || a[1].n - b[1].n).map(([, v]) => v);
}

const label = (v: ReviewVersion): string => v.name || `v${v.fbVersionId ?? v.n}`;

function Pic({ v }: { v: ReviewVersion }) {
  const url = useResolved(v.src, pictureUrl);
  return url ? <img className="qn-rv__cmp-img" src={url} alt="" draggable={false} /> : <div className="qn-rv__cmp-img" />;
}

export function CompareDialog({ list, current, onClose }: { list: readonly ReviewVersion[]; current: ReviewVersion; onClose(): void }) {
  const at = Math.max(0, list.findIndex((v) => v.id === current.id));
  const [left, setLeft] = useState(list[Math.max(0, at - 1)]!.id);
  const [right, setRight] = useState(list[at]!.id);
  const [mode, setMode] = useState<"side" | "wipe">("side");
  const [line, setLine] = useState(0.5);
  const [held, setHeld] = useState(false);
  useEffect(() => {
    logAction("review", "ui", "fb.compare", { versions: list.length });
  }, [list.length]);
  const L = list.find((v) => v.id === left) ?? list[0]!;
  const R = list.find((v) => v.id === right) ?? list[at]!;
  const width = Math.min(1280, Math.max(320, window.innerWidth - 60));
  const pick = (value: string, set: (id: string) => void) => (
    <select value={value} onChange={(e) => set(e.target.value)}>
      {list.map((v) => (
        <option key={v.id} value={v.id}>
          {label(v)}
        </option>
      ))}
    </select>
  );
  const wipeAt = (e: ReactPointerEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    if (r.width > 0) setLine(Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)));
  };
  return (
    <Modal title={t("review.compare_title")} subtitle={label(R)} width={width} onClose={onClose} attrs={{ "data-rv-compare-dialog": "" }}>
      <div className="qn-rv__cmp-bar">
        <label>
          {t("review.compare_left")} {pick(left, setLeft)}
        </label>
        <label>
          {t("review.compare_right")} {pick(right, setRight)}
        </label>
        <span className="qn-rv__spacer" />
        {(["side", "wipe"] as const).map((m) => (
          <button key={m} type="button" className={mode === m ? "qn-rv__chip qn-rv__chip--on" : "qn-rv__chip"} onClick={() => setMode(m)}>
            {t(m === "side" ? "review.compare_side" : "review.compare_wipe")}
          </button>
        ))}
      </div>
      <div className="qn-rv__hint">{t(mode === "side" ? "review.compare_side_hint" : "review.compare_wipe_hint")}</div>
      {mode === "side" ? (
        <div className="qn-rv__cmp-side">
          {[L, R].map((v, i) => (
            <figure key={`${i}${v.id}`}>
              <Pic v={v} />
              <figcaption>{label(v)}</figcaption>
            </figure>
          ))}
        </div>
      ) : (
        <div
          className="qn-rv__cmp-wipe"
          onPointerDown={(e) => (setHeld(true), e.currentTarget.setPointerCapture(e.pointerId), wipeAt(e))}
          onPointerMove={(e) => held && wipeAt(e)}
          onPointerUp={() => setHeld(false)}
        >
          <Pic v={L} />
          <div className="qn-rv__cmp-top" style={{ clipPath: `inset(0 0 0 ${line * 100}%)` }}>
            <Pic v={R} />
          </div>
          <div className="qn-rv__compare-line" style={{ left: `${line * 100}%` }} />
        </div>
      )}
    </Modal>
  );
}
