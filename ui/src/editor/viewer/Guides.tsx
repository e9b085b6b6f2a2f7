// The viewer's rulers along the stage's top and left edges and the guides
// pulled from them: a drag from the top ruler makes a horizontal guide, from
// the left one a vertical guide; a guide let go over its ruler is deleted.
import { useState } from "react";
import type { Box } from "../../montage/snapping";
import type { Composition, Guide } from "../../montage/types";
import { guideValue, removeGuide, rulerStep, setGuide } from "./guides";
import { startsGesture } from "./handleMath";

export const RULER_PX = 18;

export interface GuidesProps {
  comp: Composition;
  k: number;
  /** The frame's top-left corner in stage pixels, and the stage's size. */
  origin: { x: number; y: number };
  stage: { w: number; h: number };
  rulers: boolean;
  shown: boolean;
  /** The layer boxes a guide snaps to. */
  boxes: () => Box[];
  onGuides: (guides: Guide[], live: boolean) => void;
}

function Ruler({ axis, k, origin, stage, onPull }: { axis: Guide["axis"]; k: number; origin: GuidesProps["origin"]; stage: GuidesProps["stage"]; onPull: (e: React.PointerEvent) => void }) {
  // A horizontal ruler (top) measures x; guides pulled from it run along x, so they are "y" guides.
  const along = axis === "y" ? "x" : "y";
  const len = along === "x" ? stage.w : stage.h;
  const o = along === "x" ? origin.x : origin.y;
  const step = rulerStep(k);
  const first = Math.ceil(-o / k / step) * step;
  const ticks: number[] = [];
  for (let v = first; o + v * k < len && ticks.length < 400; v += step) ticks.push(v);
  const style = along === "x" ? { left: -origin.x, top: -origin.y, width: stage.w, height: RULER_PX } : { left: -origin.x, top: -origin.y, width: RULER_PX, height: stage.h };
  return (
    <div className={`qn-ruler qn-ruler--${along}`} data-ruler={axis} style={style} onPointerDown={onPull}>
      {ticks.map((v) => (
        <span key={v} className="qn-ruler__tick" style={along === "x" ? { left: o + v * k } : { top: o + v * k }}>
          {Math.round(v)}
        </span>
      ))}
    </div>
  );
}

export function Guides(p: GuidesProps) {
  const { comp, k, origin } = p;
  const [dragging, setDragging] = useState<string | null>(null);

  const drag = (e: React.PointerEvent, axis: Guide["axis"], existing: string | null) => {
    if (!startsGesture(e, false)) return;
    e.preventDefault();
    e.stopPropagation();
    const frame = (e.currentTarget as HTMLElement).closest(".qn-guides")!.getBoundingClientRect();
    const boxes = p.boxes();
    let id = existing;
    let guides = comp.guides;
    const valueAt = (m: PointerEvent) => (axis === "x" ? (m.clientX - frame.left) / k : (m.clientY - frame.top) / k);
    // Over the ruler the guide came from: its stage edge lies at -origin in frame pixels.
    const overRuler = (m: PointerEvent) => (axis === "x" ? m.clientX - frame.left + origin.x < RULER_PX : m.clientY - frame.top + origin.y < RULER_PX);
    const move = (m: PointerEvent) => {
      const out = setGuide(guides, id, axis, guideValue({ ...comp, guides }, axis, valueAt(m), boxes, k));
      (guides = out.guides), (id = out.id);
      setDragging(id);
      p.onGuides(guides, true);
    };
    const up = (u: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up, true);
      setDragging(null);
      if (!id) return;
      if (p.rulers && overRuler(u)) guides = removeGuide(guides, id);
      p.onGuides(guides, false);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up, true);
  };

  return (
    <div className="qn-guides" data-guides={comp.guides.length}>
      {p.shown &&
        comp.guides.map((g) => (
          <div
            key={g.id}
            className={`qn-guide qn-guide--${g.axis}${dragging === g.id ? " is-drag" : ""}`}
            data-guide={`${g.axis}:${g.v}`}
            style={g.axis === "x" ? { left: g.v * k, top: -origin.y, height: p.stage.h } : { top: g.v * k, left: -origin.x, width: p.stage.w }}
            onPointerDown={(e) => drag(e, g.axis, g.id)}
          />
        ))}
      {p.rulers && (
        <>
          <Ruler axis="y" k={k} origin={origin} stage={p.stage} onPull={(e) => drag(e, "y", null)} />
          <Ruler axis="x" k={k} origin={origin} stage={p.stage} onPull={(e) => drag(e, "x", null)} />
        </>
      )}
    </div>
  );
}
