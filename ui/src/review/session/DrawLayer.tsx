// The drawing layer over the frame: the drawings at the shown time, the
// draft of the one being drawn, the text input of the text tool, and with
// the cursor the picking and dragging of a drawing or one of its points.
// Coordinates are fractions of the frame.
import { memo, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { Point, ReviewShape } from "../model/session";
import type { ShownShape } from "../model/ops";
import { t } from "../../core/texts";
import { finishDraft, moveDraft, pinShape, startDraft, textShape, type Draft, type Pen, type Tool } from "./drawing";
import { SHAPES } from "./shapeKit";

export interface DrawLayerProps {
  width: number;
  height: number;
  /** Line widths, text and pins are drawn at this scale. */
  scale: number;
  shown: readonly ShownShape[];
  tool: Tool;
  pen: Pen;
  readOnly: boolean;
  hidden: boolean;
  hoverNoteId: string | null;
  picked: string | null;
  /** A blend shown for one drawing while the pointer rests on a choice. */
  blendPreview?: { shapeId: string; blend: string } | null;
  onDraw(raw: Record<string, unknown>): void;
  onPick(shape: ReviewShape | null, noteId: string | null): void;
  onMove(shapeId: string, pts: Point[]): void;
  onMenu(shapeId: string, noteId: string | null, x: number, y: number): void;
  /** A press the layer does not take (the cursor on empty frame). */
  onEmptyPress?(e: ReactPointerEvent): void;
  /** A press made elsewhere that starts this layer's drawing at once (a picture picked on the board). */
  startWith?: { clientX: number; clientY: number; pointerId: number } | null;
}

type Drag = { shapeId: string; from: Point; pts: Point[]; point: number | null };

function fracOf(el: Element, e: { clientX: number; clientY: number }): Point {
  const r = el.getBoundingClientRect();
  return [r.width > 0 ? (e.clientX - r.left) / r.width : 0, r.height > 0 ? (e.clientY - r.top) / r.height : 0];
}

function blurId(sigma: number): string {
  return `qnb${Math.round(sigma * 100)}`;
}

/** What the layer draws of a drawing or a draft. */
interface Drawn {
  kind: string;
  pts: Point[];
  w?: number;
  color?: string;
  op?: number;
  hard?: number;
  text?: string;
  size?: number;
  blend?: string;
}

function ShapeView({ shape, alpha, noteN, scale, width, height, hot, blend }: { shape: Drawn; alpha: number; noteN: number | null; scale: number; width: number; height: number; hot: boolean; blend?: string }) {
  const stroke = SHAPES.strokeOf(shape);
  const opacity = stroke.opacity * alpha;
  const mix = blend ?? shape.blend;
  const style = mix && mix !== "normal" ? { mixBlendMode: mix as React.CSSProperties["mixBlendMode"] } : undefined;
  const [x, y] = shape.pts[0] ?? [0, 0];
  if (shape.kind === "pin") {
    const r = SHAPES.PIN_R * scale;
    return (
      <g opacity={alpha} style={style}>
        <circle cx={x * width} cy={y * height} r={r * (hot ? 1.2 : 1)} fill={stroke.color} stroke={SHAPES.PIN_RING} strokeWidth={SHAPES.PIN_RING_W} />
        <text x={x * width} y={y * height} dy="0.35em" textAnchor="middle" fontSize={SHAPES.PIN_FONT * scale} fontWeight={SHAPES.PIN_WEIGHT} fill={SHAPES.PIN_TEXT} fontFamily={SHAPES.TEXT_FONT}>
          {SHAPES.pinLabel(noteN)}
        </text>
      </g>
    );
  }
  if (shape.kind === "text") {
    return (
      <text x={x * width} y={y * height} fontSize={(shape.size ?? SHAPES.TEXT_SIZE) * scale} fontWeight={SHAPES.TEXT_WEIGHT} fontFamily={SHAPES.TEXT_FONT} fill={stroke.color} opacity={opacity} style={style} paintOrder="stroke" stroke={hot ? "#F2A33C" : "none"} strokeWidth={hot ? 2 : 0}>
        {shape.text}
      </text>
    );
  }
  const d = SHAPES.shapeD(shape, width, height, scale);
  const head = SHAPES.arrowHeadD(shape, width, height, scale);
  const sigma = shape.kind === "brush" ? SHAPES.brushSigma(shape.w, shape.hard) * scale : 0;
  return (
    <g opacity={opacity} style={style} filter={sigma > 0.01 ? `url(#${blurId(sigma)})` : undefined}>
      {hot && <path d={d} fill="none" stroke="#F2A33C" strokeWidth={stroke.width * scale + 4} strokeLinecap="round" strokeLinejoin="round" opacity={0.6} />}
      <path d={d} fill="none" stroke={stroke.color} strokeWidth={stroke.width * scale} strokeLinecap="round" strokeLinejoin="round" />
      {head && <path d={head} fill={stroke.color} />}
    </g>
  );
}

export const DrawLayer = memo(function DrawLayer(p: DrawLayerProps) {
  const svg = useRef<SVGSVGElement>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [typing, setTyping] = useState<{ at: Point; text: string } | null>(null);
  const drag = useRef<Drag | null>(null);
  const drawing = !p.readOnly && p.tool !== "cursor" && p.tool !== "blade";
  const handed = useRef(p.startWith);
  useLayoutEffect(() => {
    const press = handed.current;
    handed.current = null;
    if (!press || !svg.current || !drawing) return;
    const d = startDraft(p.tool, p.pen, fracOf(svg.current, press));
    if (!d) return;
    try {
      svg.current.setPointerCapture(press.pointerId);
    } catch {
      // The button was let go already: the draft ends with the next release.
    }
    setDraft(d);
    // Only the press the layer was made with.
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const commitText = () => {
    if (!typing) return;
    const shape = textShape(p.pen, typing.at, typing.text);
    setTyping(null);
    if (shape) p.onDraw(shape);
  };

  const down = (e: ReactPointerEvent<SVGSVGElement>) => {
    if (e.button !== 0 || !svg.current) return;
    const at = fracOf(svg.current, e);
    if (!drawing) {
      p.onEmptyPress?.(e);
      return;
    }
    e.stopPropagation();
    e.preventDefault();
    if (p.tool === "text") {
      if (typing) commitText();
      else setTyping({ at, text: "" });
      return;
    }
    if (p.tool === "pin") {
      p.onDraw(pinShape(p.pen, at));
      return;
    }
    const d = startDraft(p.tool, p.pen, at);
    if (!d) return;
    svg.current.setPointerCapture(e.pointerId);
    setDraft(d);
  };
  const move = (e: ReactPointerEvent<SVGSVGElement>) => {
    if (!svg.current) return;
    const at = fracOf(svg.current, e);
    if (draft) {
      setDraft((d) => (d ? moveDraft(d, at) : d));
      return;
    }
    const g = drag.current;
    if (!g) return;
    const dx = at[0] - g.from[0];
    const dy = at[1] - g.from[1];
    const pts = g.pts.map((q, i): Point => (g.point === null || g.point === i ? [q[0] + dx, q[1] + dy] : q));
    p.onMove(g.shapeId, pts);
  };
  const up = () => {
    drag.current = null;
    if (!draft) return;
    const raw = finishDraft(draft);
    setDraft(null);
    if (raw) p.onDraw(raw);
  };

  const pressShape = (e: ReactPointerEvent, s: ShownShape, point: number | null) => {
    if (drawing || e.button !== 0 || !svg.current) return;
    e.stopPropagation();
    p.onPick(s.shape, s.noteId);
    if (p.readOnly) return;
    svg.current.setPointerCapture(e.pointerId);
    drag.current = { shapeId: s.shape.id, from: fracOf(svg.current, e), pts: s.shape.pts.map((q) => [q[0], q[1]] as Point), point };
  };

  const { width: W, height: H, scale } = p;
  const sigmas = new Set<number>();
  for (const s of p.shown) if (s.shape.kind === "brush") sigmas.add(SHAPES.brushSigma(s.shape.w, s.shape.hard) * scale);
  if (draft?.kind === "brush") sigmas.add(SHAPES.brushSigma(draft.w, draft.hard) * scale);
  const picked = p.shown.find((s) => s.shape.id === p.picked);
  return (
    <div className="qn-rv__draw" data-rv-draw={p.tool} style={{ width: W, height: H }}>
      <svg
        ref={svg}
        width={W}
        height={H}
        className={drawing ? "qn-rv__draw-svg qn-rv__draw-svg--pen" : "qn-rv__draw-svg"}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={() => (setDraft(null), (drag.current = null))}
      >
        <defs>
          {[...sigmas].filter((s) => s > 0.01).map((s) => (
            <filter key={s} id={blurId(s)} x="-50%" y="-50%" width="200%" height="200%">
              <feGaussianBlur stdDeviation={s} />
            </filter>
          ))}
        </defs>
        {!p.hidden &&
          p.shown.map((s) => (
            <g
              key={s.shape.id}
              data-rv-shape={s.shape.id}
              data-rv-shape-note={s.noteId ?? ""}
              className={drawing ? "qn-rv__shape" : "qn-rv__shape qn-rv__shape--pick"}
              onPointerDown={(e) => pressShape(e, s, null)}
              onContextMenu={(e) => {
                if (drawing) return;
                e.preventDefault();
                e.stopPropagation();
                p.onMenu(s.shape.id, s.noteId, e.clientX, e.clientY);
              }}
            >
              <ShapeView
                shape={s.shape}
                alpha={s.alpha}
                noteN={s.noteN}
                scale={scale}
                width={W}
                height={H}
                hot={s.noteId !== null && s.noteId === p.hoverNoteId}
                {...(p.blendPreview?.shapeId === s.shape.id ? { blend: p.blendPreview.blend } : {})}
              />
            </g>
          ))}
        {draft && <ShapeView shape={draft} alpha={1} noteN={null} scale={scale} width={W} height={H} hot={false} />}
        {!p.hidden && !p.readOnly && picked && !SHAPES.isFreehand(picked.shape.kind) &&
          picked.shape.pts.map((q, i) => (
            <circle key={i} className="qn-rv__handle" cx={q[0] * W} cy={q[1] * H} r={5} onPointerDown={(e) => pressShape(e, picked, i)} />
          ))}
      </svg>
      {typing && (
        <input
          className="qn-rv__text-input"
          autoFocus
          style={{ left: typing.at[0] * W, top: typing.at[1] * H, color: p.pen.color, fontSize: p.pen.size * scale }}
          placeholder={t("review.text_placeholder")}
          value={typing.text}
          onChange={(e) => setTyping({ ...typing, text: e.target.value })}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Enter") commitText();
            if (e.key === "Escape") setTyping(null);
          }}
          onBlur={commitText}
        />
      )}
    </div>
  );
});
