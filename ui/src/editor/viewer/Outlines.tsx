// Outlines of the selected layers' masks and shapes over the viewer's frame,
// with their nodes: a path's points and a box mask's corners can be dragged.
import type { Composition, TimelineClip } from "../../montage/types";
import type { ClipObject } from "../../montage/clip";
import { featheredMasks, type Mask } from "../../montage/effects/masks";
import { fromLayer, layerFrame, toLayer } from "./drawTools";
import { startsGesture } from "./handleMath";
import { clipEnd } from "../../montage/cliptime";
import { clipsIn } from "../../montage/idSet";

type Pt = { x: number; y: number };
type Frame = ReturnType<typeof layerFrame>;

export interface OutlinesProps {
  comp: Composition;
  time: number;
  k: number;
  selection: readonly string[];
  /** A changed mask or shape list of a clip; `live` while the node is dragged. */
  onPatch: (id: string, patch: Partial<TimelineClip>, live: boolean) => void;
}

const ELLIPSE_STEPS = 48;

/** The contour of a box or ellipse in layer pixels. */
export function boxContour(shape: "rect" | "ellipse", b: { x: number; y: number; w: number; h: number }): Pt[] {
  if (shape === "rect") return [{ x: b.x, y: b.y }, { x: b.x + b.w, y: b.y }, { x: b.x + b.w, y: b.y + b.h }, { x: b.x, y: b.y + b.h }];
  return Array.from({ length: ELLIPSE_STEPS }, (_, i) => {
    const a = (2 * Math.PI * i) / ELLIPSE_STEPS;
    return { x: b.x + b.w / 2 + (Math.cos(a) * b.w) / 2, y: b.y + b.h / 2 + (Math.sin(a) * b.h) / 2 };
  });
}

const pairs = (d: readonly number[]): Pt[] => Array.from({ length: Math.floor(d.length / 2) }, (_, i) => ({ x: d[2 * i]!, y: d[2 * i + 1]! }));

/** A node of an outline: where it is in layer pixels and the patch that moving it makes. */
interface Node {
  at: Pt;
  move: (to: Pt) => Partial<TimelineClip>;
}

interface Outline {
  key: string;
  points: Pt[];
  closed: boolean;
  colour: string;
  nodes: Node[];
}

function maskOutline(clip: TimelineClip, m: Mask): Outline {
  const list = (clip.masks ?? []) as ClipObject[];
  const edit = (change: ClipObject) => ({ masks: list.map((x) => (x?.id === m.id ? { ...x, ...change } : x)) });
  if (m.shape === "path") {
    const pts = pairs(m.d);
    const nodes = pts.map((p, i) => ({ at: p, move: (to: Pt) => edit({ d: pts.flatMap((q, j) => (j === i ? [Math.round(to.x), Math.round(to.y)] : [q.x, q.y])) }) }));
    return { key: m.id, points: pts, closed: m.closed, colour: m.color, nodes };
  }
  // A corner moves with the opposite corner kept.
  const corners: [number, number][] = [[0, 0], [1, 0], [1, 1], [0, 1]];
  const nodes = corners.map(([cx, cy]) => {
    const fixed = { x: m.x + (1 - cx) * m.w, y: m.y + (1 - cy) * m.h };
    return {
      at: { x: m.x + cx * m.w, y: m.y + cy * m.h },
      move: (to: Pt) => edit({ x: Math.round(Math.min(fixed.x, to.x)), y: Math.round(Math.min(fixed.y, to.y)), w: Math.round(Math.abs(to.x - fixed.x)), h: Math.round(Math.abs(to.y - fixed.y)) }),
    };
  });
  return { key: m.id, points: boxContour(m.shape, m), closed: true, colour: m.color, nodes };
}

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

/** A shape layer's contour, drawn about its box's centre; a path shape's points can be dragged. */
function shapeOutline(clip: TimelineClip, f: Frame): Outline | null {
  const g = clip.gen;
  if (g?.type !== "shape") return null;
  const w = num(g.w, 400);
  const h = num(g.h, 400);
  const o = { x: f.box.w / 2 - w / 2, y: f.box.h / 2 - h / 2 };
  const at = { x: o.x, y: o.y, w, h };
  if (g.kind === "path" && Array.isArray(g.d)) {
    const d = (g.d as unknown[]).filter((v): v is number => typeof v === "number" && Number.isFinite(v));
    const pts = pairs(d).map((p) => ({ x: o.x + p.x, y: o.y + p.y }));
    const nodes = pts.map((p, i) => ({
      at: p,
      move: (to: Pt) => ({ gen: { ...g, d: pts.flatMap((q, j) => (j === i ? [Math.round(to.x - o.x), Math.round(to.y - o.y)] : [q.x - o.x, q.y - o.y])) } }),
    }));
    return { key: "shape", points: pts, closed: true, colour: "#5ab0ff", nodes };
  }
  if (g.kind === "polygon") {
    const n = Math.round(Math.min(64, Math.max(3, num(g.sides, 5))));
    const pts = Array.from({ length: n }, (_, i) => {
      const a = -Math.PI / 2 + (2 * Math.PI * i) / n;
      return { x: o.x + w / 2 + (Math.cos(a) * w) / 2, y: o.y + h / 2 + (Math.sin(a) * h) / 2 };
    });
    return { key: "shape", points: pts, closed: true, colour: "#5ab0ff", nodes: [] };
  }
  return { key: "shape", points: boxContour(g.kind === "ellipse" ? "ellipse" : "rect", at), closed: true, colour: "#5ab0ff", nodes: [] };
}

export function Outlines({ comp, time, k, selection, onPatch }: OutlinesProps) {
  const shown = clipsIn(comp.clips, selection).filter((c) => time >= c.at && time < clipEnd(c) && comp.tracks.some((t) => t.id === c.trackId && t.kind === "video"));
  if (shown.length === 0) return null;
  const screen = (f: Frame, p: Pt) => {
    const q = fromLayer(f, p);
    return { x: q.x * k, y: q.y * k };
  };
  const drag = (e: React.PointerEvent, clip: TimelineClip, f: Frame, node: Node) => {
    if (!startsGesture(e, false)) return;
    e.preventDefault();
    e.stopPropagation();
    const svg = (e.currentTarget as SVGElement).ownerSVGElement!.getBoundingClientRect();
    let last: Partial<TimelineClip> | null = null;
    const move = (m: PointerEvent) => {
      last = node.move(toLayer(f, { x: (m.clientX - svg.left) / k, y: (m.clientY - svg.top) / k }));
      onPatch(clip.id, last, true);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up, true);
      if (last) onPatch(clip.id, last, false);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up, true);
  };
  return (
    <svg className="qn-outlines" width={comp.w * k} height={comp.h * k} data-outlines>
      {shown.map((clip) => {
        const f = layerFrame(comp, clip, time);
        const lines = [shapeOutline(clip, f), ...featheredMasks(clip).map((m) => maskOutline(clip, m))].filter((o): o is Outline => o !== null);
        return (
          <g key={clip.id} data-outline-clip={clip.id}>
            {lines.map((o) => {
              const pts = o.points.map((p) => screen(f, p));
              const text = pts.map((p) => `${p.x},${p.y}`).join(" ");
              return (
                <g key={o.key} data-outline={o.key}>
                  {o.closed ? <polygon points={text} stroke={o.colour} /> : <polyline points={text} stroke={o.colour} />}
                  {o.nodes.map((n, i) => {
                    const s = screen(f, n.at);
                    return <rect key={i} className="qn-outlines__node" data-node={i} x={s.x - 4} y={s.y - 4} width={8} height={8} stroke={o.colour} onPointerDown={(e) => drag(e, clip, f, n)} />;
                  })}
                </g>
              );
            })}
          </g>
        );
      })}
    </svg>
  );
}
