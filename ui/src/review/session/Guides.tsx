// The stage's guides: rulers in frame pixels along the top and left edges,
// guides dragged out of them, the TV safe areas, the thirds and the grid.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { t, translate } from "../../core/texts";
import type { Guide } from "../model/session";
import { RULER_ROOM } from "./stageView";

export const RULER_PX = 18;
const MIN_TICK_PX = 90;
const TICK_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000];

/** The ruler's step in frame pixels: the first at least 90 screen pixels wide. */
export const rulerTickStep = (k: number): number => TICK_STEPS.find((s) => s * k >= MIN_TICK_PX) ?? TICK_STEPS.at(-1)!;

export interface GuidesProps {
  stage: { w: number; h: number };
  box: { left: number; top: number; width: number; height: number; k: number };
  frame: { w: number; h: number };
  rulers: boolean;
  safe: boolean;
  thirds: boolean;
  grid: boolean;
  guides: readonly Guide[];
  readOnly: boolean;
  onAdd(axis: "x" | "y", v: number): void;
  onMove(id: string, v: number): void;
  onRemove(id: string): void;
}

type Dragging = { id: string | null; axis: "x" | "y"; v: number };

function Ruler({ axis, stage, box, frame }: Pick<GuidesProps, "stage" | "box" | "frame"> & { axis: "x" | "y" }) {
  const step = rulerTickStep(box.k);
  const ticks: number[] = [];
  const length = axis === "x" ? frame.w : frame.h;
  for (let v = 0; v <= length; v += step) ticks.push(v);
  const along = (v: number): number => (axis === "x" ? box.left + v * box.k : box.top + v * box.k);
  return (
    <svg className={`qn-rv__ruler qn-rv__ruler--${axis}`} width={axis === "x" ? stage.w : RULER_PX} height={axis === "x" ? RULER_PX : stage.h} aria-hidden="true">
      {ticks.map((v) =>
        axis === "x" ? (
          <g key={v}>
            <line x1={along(v)} x2={along(v)} y1={8} y2={RULER_PX} />
            <text x={along(v) + 2} y={9}>{v}</text>
          </g>
        ) : (
          <g key={v}>
            <line y1={along(v)} y2={along(v)} x1={8} x2={RULER_PX} />
            <text x={1} y={along(v) - 2}>{v}</text>
          </g>
        ),
      )}
    </svg>
  );
}

export function Guides(p: GuidesProps) {
  const [drag, setDrag] = useState<Dragging | null>(null);
  const host = useRef<HTMLDivElement>(null);
  const { box } = p;
  const frameV = (axis: "x" | "y", e: { clientX: number; clientY: number }): number => {
    const r = host.current?.getBoundingClientRect();
    if (!r) return 0;
    const s = axis === "x" ? e.clientX - r.left - box.left : e.clientY - r.top - box.top;
    return Math.max(0, Math.round(s / box.k));
  };
  const onRuler = (e: { clientX: number; clientY: number }): boolean => {
    const r = host.current?.getBoundingClientRect();
    return !!r && (e.clientY - r.top < RULER_ROOM || e.clientX - r.left < RULER_ROOM);
  };
  const start = (e: ReactPointerEvent, axis: "x" | "y", id: string | null) => {
    if (p.readOnly || e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    (e.currentTarget as Element).setPointerCapture(e.pointerId);
    setDrag({ id, axis, v: frameV(axis, e) });
  };
  const move = (e: ReactPointerEvent) => drag && setDrag({ ...drag, v: frameV(drag.axis, e) });
  const end = (e: ReactPointerEvent) => {
    if (!drag) return;
    setDrag(null);
    const gone = onRuler(e);
    if (drag.id === null) {
      if (!gone) p.onAdd(drag.axis, drag.v);
    } else if (gone) p.onRemove(drag.id);
    else p.onMove(drag.id, drag.v);
  };
  const shown = p.guides.map((g) => (drag?.id === g.id ? { ...g, v: drag.v } : g));
  if (drag && drag.id === null) shown.push({ id: "new", axis: drag.axis, v: drag.v });
  const line = (g: Guide) =>
    g.axis === "x" ? { left: box.left + g.v * box.k, top: box.top, height: box.height } : { top: box.top + g.v * box.k, left: box.left, width: box.width };
  const pct = (f: number) => ({ left: box.left + (box.width * (1 - f)) / 2, top: box.top + (box.height * (1 - f)) / 2, width: box.width * f, height: box.height * f });
  const gridLines: Guide[] = [];
  if (p.grid) {
    for (let v = 100; v < p.frame.w; v += 100) gridLines.push({ id: `gx${v}`, axis: "x", v });
    for (let v = 100; v < p.frame.h; v += 100) gridLines.push({ id: `gy${v}`, axis: "y", v });
  }
  return (
    <div ref={host} className="qn-rv__guides" onPointerMove={move} onPointerUp={end}>
      {p.grid && gridLines.map((g) => <div key={g.id} className={`qn-rv__gridline qn-rv__gridline--${g.axis}`} style={line(g)} />)}
      {p.thirds && (
        <>
          {[1 / 3, 2 / 3].map((f) => (
            <div key={`x${f}`} className="qn-rv__third qn-rv__third--x" style={{ left: box.left + box.width * f, top: box.top, height: box.height }} />
          ))}
          {[1 / 3, 2 / 3].map((f) => (
            <div key={`y${f}`} className="qn-rv__third qn-rv__third--y" style={{ top: box.top + box.height * f, left: box.left, width: box.width }} />
          ))}
          <div className="qn-rv__centre" style={{ left: box.left + box.width / 2, top: box.top + box.height / 2 }} />
        </>
      )}
      {p.safe && (
        <>
          <div className="qn-rv__safe" style={pct(0.9)}>
            <span>{t("review.action_safe")}</span>
          </div>
          <div className="qn-rv__safe" style={pct(0.8)}>
            <span>{t("review.title_safe")}</span>
          </div>
        </>
      )}
      {shown.map((g) => (
        <div
          key={g.id}
          className={`qn-rv__guide qn-rv__guide--${g.axis}`}
          style={line(g)}
          data-rv-guide={g.id}
          title={translate("review.guide_tip", { v0: t(g.axis === "x" ? "review.guide_x" : "review.guide_y"), v1: g.v })}
          onPointerDown={(e) => g.id !== "new" && start(e, g.axis, g.id)}
          onDoubleClick={() => !p.readOnly && g.id !== "new" && p.onRemove(g.id)}
        />
      ))}
      {p.rulers && (
        <>
          <div className="qn-rv__ruler-hit qn-rv__ruler-hit--x" onPointerDown={(e) => start(e, "y", null)}>
            <Ruler axis="x" stage={p.stage} box={box} frame={p.frame} />
          </div>
          <div className="qn-rv__ruler-hit qn-rv__ruler-hit--y" onPointerDown={(e) => start(e, "x", null)}>
            <Ruler axis="y" stage={p.stage} box={box} frame={p.frame} />
          </div>
        </>
      )}
    </div>
  );
}
