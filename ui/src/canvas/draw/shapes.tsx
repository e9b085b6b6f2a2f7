// Shapes, paths and freehand strokes as SVG inside their box: the outline,
// its fill (a colour, a gradient or a picture pattern), the stroke centred,
// inside or outside, arrow heads, and invisible hit shapes that take the
// pointer on the fill and along a wide band of the outline.
import type { ReactNode } from "react";
import { readNodes } from "../geometry/nodes";
import { pathData } from "../geometry/pathData";
import { arrowHeads, hitOutlineWidth, isOpenShape, shapePathData } from "../geometry/shapes";
import { effectiveFill, effectiveStroke, itemBox, num, paintOn, strokeAlign } from "../model/readers";
import type { CanvasItem, Paint } from "../model/types";
import { shownResult } from "../effects/picture";
import { gradientStops, isGradient, isPicture, picturePlacement, rgba, solidColour } from "./paint";
import { useAspect } from "./useSrc";
import { useSrc } from "./useSrc";

interface PaintDefs {
  defs: ReactNode[];
  /** What an SVG `fill` or `stroke` attribute takes. */
  value: string;
}

function GradientDef({ id, paint, w, h }: { id: string; paint: Extract<Paint, { type: "gradient" }>; w: number; h: number }) {
  const g = paint.gradient;
  const stops = gradientStops(g).map((s, i) => <stop key={i} offset={s.offset} stopColor={s.color} />);
  const x1 = num(g.x1, 0) * w;
  const y1 = num(g.y1, 0.5) * h;
  const x2 = num(g.x2, 1) * w;
  const y2 = num(g.y2, 0.5) * h;
  if (g.kind === "radial") return <radialGradient id={id} gradientUnits="userSpaceOnUse" cx={x1} cy={y1} r={Math.max(0.5, Math.hypot(x2 - x1, y2 - y1))}>{stops}</radialGradient>;
  // SVG has no angular gradient: the line from its centre to its second point stands in.
  return <linearGradient id={id} gradientUnits="userSpaceOnUse" x1={x1} y1={y1} x2={x2} y2={y2}>{stops}</linearGradient>;
}

function PicturePattern({ id, paint, w, h }: { id: string; paint: Extract<Paint, { type: "picture" }>; w: number; h: number }) {
  const url = useSrc(paint.src);
  const aspect = useAspect(url);
  const place = picturePlacement(paint, w, h, aspect);
  if (!url) return <pattern id={id} width={w} height={h} patternUnits="userSpaceOnUse" />;
  const tile = place.tile;
  const image = (
    <image
      href={url}
      x={tile ? 0 : place.x}
      y={tile ? 0 : place.y}
      width={tile ? tile.w : place.w}
      height={tile ? tile.h : place.h}
      preserveAspectRatio={place.fit === "contain" ? "xMidYMid meet" : "xMidYMid slice"}
      opacity={num(paint.opacity, 1)}
    />
  );
  if (tile) return <pattern id={id} patternUnits="userSpaceOnUse" x={0} y={0} width={tile.w} height={tile.h}>{image}</pattern>;
  return <pattern id={id} patternUnits="userSpaceOnUse" x={0} y={0} width={w} height={h}>{image}</pattern>;
}

function paintDefs(paint: Paint, id: string, w: number, h: number): PaintDefs | null {
  if (!paintOn(paint)) return null;
  if (isGradient(paint)) return { defs: [<GradientDef key={id} id={id} paint={paint} w={w} h={h} />], value: `url(#${id})` };
  if (isPicture(paint)) return { defs: [<PicturePattern key={id} id={id} paint={paint} w={w} h={h} />], value: `url(#${id})` };
  const c = solidColour(paint);
  return c ? { defs: [], value: c } : null;
}

/** The fill as drawn: a picture fill shows the result of its background removal or depth blur while that is on. */
function shownFill(item: CanvasItem): Paint {
  const fill = effectiveFill(item);
  const result = isPicture(fill) ? shownResult(item) : null;
  return result && typeof result.src === "string" ? { ...fill, src: result.src } : fill;
}

export interface ShapeProps {
  item: CanvasItem;
  /** Prefix that keeps SVG ids apart between boards. */
  uid: string;
  selected: boolean;
}

/** The outline of a shape or path item in its own box, and whether it is closed. */
function outlineOf(item: CanvasItem): { d: string; closed: boolean } {
  if (item.type === "path") {
    const closed = item.closed === true;
    return { d: pathData(readNodes(item.nodes), closed), closed };
  }
  return { d: shapePathData(item), closed: !isOpenShape(item.type) };
}

/** Rectangles, ellipses, lines, arrows, polygons, stars and paths. */
export function ShapeSvg({ item, uid }: ShapeProps) {
  const { w, h } = itemBox(item);
  const { d, closed } = outlineOf(item);
  const base = `${uid}-${item.id}`;
  const fill = closed ? paintDefs(shownFill(item), `${base}-f`, w, h) : null;
  const strokePaint = effectiveStroke(item);
  const stroke = paintDefs(strokePaint, `${base}-s`, w, h);
  const width = num((strokePaint as { width?: number }).width, 2);
  const align = strokeAlign(strokePaint, closed);
  const defs: ReactNode[] = [...(fill?.defs ?? []), ...(stroke?.defs ?? [])];
  const clip = `${base}-c`;
  const cut = `${base}-m`;
  if (stroke && align === "inside") defs.push(<clipPath key="c" id={clip}><path d={d} /></clipPath>);
  if (stroke && align === "outside") {
    const pad = width * 2 + 4;
    defs.push(
      <mask key="m" id={cut} maskUnits="userSpaceOnUse" x={-pad} y={-pad} width={w + 2 * pad} height={h + 2 * pad}>
        <rect x={-pad} y={-pad} width={w + 2 * pad} height={h + 2 * pad} fill="#fff" />
        <path d={d} fill="#000" />
      </mask>,
    );
  }
  const heads = item.type === "arrow" && stroke ? arrowHeads(item) : [];
  const hitWidth = hitOutlineWidth(width);
  return (
    <svg className="cv-svg" width={Math.max(w, 1)} height={Math.max(h, 1)} overflow="visible" aria-hidden="true">
      {defs.length > 0 && <defs>{defs}</defs>}
      {fill && <path d={d} fill={fill.value} />}
      {stroke && (
        <path
          d={d}
          fill="none"
          stroke={stroke.value}
          strokeWidth={align === "center" ? width : width * 2}
          strokeLinecap="round"
          strokeLinejoin="round"
          clipPath={align === "inside" ? `url(#${clip})` : undefined}
          mask={align === "outside" ? `url(#${cut})` : undefined}
        />
      )}
      {heads.map((hd, i) => (
        <polygon key={i} points={`${hd.tip.x},${hd.tip.y} ${hd.left.x},${hd.left.y} ${hd.right.x},${hd.right.y}`} fill={stroke!.value} />
      ))}
      {fill && <path className="cv-hit cv-hit--fill" d={d} />}
      <path className="cv-hit cv-hit--line" d={d} strokeWidth={hitWidth} />
    </svg>
  );
}

/** An older freehand line: a polyline through its points and offset, in an SVG grown by width + 8. */
export function StrokeSvg({ item, selected }: ShapeProps) {
  const paint = effectiveStroke(item);
  const width = num((paint as { width?: number }).width, num(item.w, 2.5)) + (selected ? 2.5 : 0);
  const ox = num(item.ox, 0);
  const oy = num(item.oy, 0);
  const points = (Array.isArray(item.points) ? item.points : []).filter((p): p is [number, number] => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]));
  if (points.length === 0) return null;
  const xs = points.map((p) => p[0] + ox);
  const ys = points.map((p) => p[1] + oy);
  const pad = width + 8;
  const x0 = Math.min(...xs) - pad;
  const y0 = Math.min(...ys) - pad;
  const list = points.map((p) => `${p[0] + ox - x0},${p[1] + oy - y0}`).join(" ");
  const colour = solidColour(paint) ?? rgba(item.color, 1);
  return (
    <svg className="cv-svg" style={{ position: "absolute", left: x0, top: y0 }} width={Math.max(...xs) - x0 + pad} height={Math.max(...ys) - y0 + pad} aria-hidden="true">
      <polyline points={list} fill="none" stroke={colour} strokeWidth={width} strokeLinecap="round" strokeLinejoin="round" />
      <polyline className="cv-hit cv-hit--line" points={list} strokeWidth={hitOutlineWidth(width)} />
    </svg>
  );
}
