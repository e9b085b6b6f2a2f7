// The curves editor (a master curve and R, G, B) and the hue curves editor
// (hue, saturation and lightness over the hue circle): points dragged in a
// square, a click adds one, a double click removes an inner one; each drag
// is one edit.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { clamp } from "../model/readers";
import { cvText } from "../texts";
import { table, type Point } from "./record";

const SIZE = 220;

export interface CurveChannelView {
  key: string;
  label: string;
  colour: string;
  points: Point[];
}

interface Props {
  channels: CurveChannelView[];
  /** The hue editor draws the hue spectrum and a middle line. */
  hue?: boolean;
  onChange(channel: string, points: Point[]): void;
  onDrag(phase: "start" | "end"): void;
}

export function CurvesEditor({ channels, hue, onChange, onDrag }: Props) {
  const [active, setActive] = useState(channels[0]!.key);
  const svg = useRef<SVGSVGElement>(null);
  const ch = channels.find((c) => c.key === active) ?? channels[0]!;
  const toPoint = (e: { clientX: number; clientY: number }): Point => {
    // The box has a margin of 7 units of SIZE + 14 around the curve's square.
    const r = svg.current!.getBoundingClientRect();
    const u = r.width / (SIZE + 14);
    return [clamp((e.clientX - r.left - 7 * u) / (SIZE * u), 0, 1), clamp(1 - (e.clientY - r.top - 7 * u) / (SIZE * u), 0, 1)];
  };
  const drag = (e: ReactPointerEvent, index: number, start: Point[]) => {
    e.stopPropagation();
    const el = svg.current!;
    el.setPointerCapture(e.pointerId);
    onDrag("start");
    const last = start.length - 1;
    const move = (ev: PointerEvent) => {
      const [x, y] = toPoint(ev);
      const lo = index === 0 ? 0 : start[index - 1]![0] + 0.01;
      const hi = index === last ? 1 : start[index + 1]![0] - 0.01;
      const px = index === 0 ? 0 : index === last ? 1 : clamp(x, lo, hi);
      onChange(ch.key, start.map((p, i) => (i === index ? [px, y] : p)));
    };
    const up = () => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      onDrag("end");
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
  };
  const add = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    const p = toPoint(e);
    const pts = [...ch.points, p].sort((a, b) => a[0] - b[0]);
    onChange(ch.key, pts);
    drag(e, pts.indexOf(p), pts);
  };
  const line = (c: CurveChannelView) =>
    table(c.points)
      .map((y, i) => `${i === 0 ? "M" : "L"}${((i / 32) * SIZE).toFixed(1)},${((1 - y) * SIZE).toFixed(1)}`)
      .join(" ");
  return (
    <div className="cv-curves" data-curves={hue ? "hue" : "rgb"}>
      <div className="cv-seg">
        {channels.map((c) => (
          <button key={c.key} type="button" data-curve-channel={c.key} className={c.key === active ? "cv-seg--on" : ""} style={{ color: c.colour }} onClick={() => setActive(c.key)}>
            {c.label}
          </button>
        ))}
      </div>
      <svg ref={svg} className="cv-curves__box" viewBox={`-7 -7 ${SIZE + 14} ${SIZE + 14}`} width={SIZE} height={SIZE} onPointerDown={add}>
        <title>{cvText("adj.curve_tip")}</title>
        {hue ? (
          <>
            <defs>
              <linearGradient id="cv-hue-spectrum" x1="0" x2="1" y1="0" y2="0">
                {[0, 60, 120, 180, 240, 300, 360].map((h) => (
                  <stop key={h} offset={h / 360} stopColor={`hsl(${h}, 70%, 45%)`} />
                ))}
              </linearGradient>
            </defs>
            <rect x="0" y={SIZE - 10} width={SIZE} height="10" fill="url(#cv-hue-spectrum)" />
            <line x1="0" x2={SIZE} y1={SIZE / 2} y2={SIZE / 2} className="cv-curves__mid" />
          </>
        ) : (
          <line x1="0" y1={SIZE} x2={SIZE} y2="0" className="cv-curves__mid" />
        )}
        {[0.25, 0.5, 0.75].map((g) => (
          <g key={g} className="cv-curves__grid">
            <line x1={g * SIZE} x2={g * SIZE} y1="0" y2={SIZE} />
            <line y1={g * SIZE} y2={g * SIZE} x1="0" x2={SIZE} />
          </g>
        ))}
        {channels
          .filter((c) => c.key !== ch.key)
          .map((c) => (
            <path key={c.key} d={line(c)} stroke={c.colour} className="cv-curves__other" />
          ))}
        <path d={line(ch)} stroke={ch.colour} className="cv-curves__line" />
        {ch.points.map((p, i) => (
          <circle
            key={i}
            cx={p[0] * SIZE}
            cy={(1 - p[1]) * SIZE}
            r="5"
            className="cv-curves__pt"
            data-curve-point={i}
            fill={ch.colour}
            onPointerDown={(e) => drag(e, i, ch.points)}
            onDoubleClick={(e) => {
              e.stopPropagation();
              if (i > 0 && i < ch.points.length - 1) onChange(ch.key, ch.points.filter((_, j) => j !== i));
            }}
          />
        ))}
      </svg>
    </div>
  );
}
