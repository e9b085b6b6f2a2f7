// The wires the board draws, worked out from the items every time; where
// ports sit on a card, the curve between two ports, and which wires a
// knife stroke crosses.
import { translate } from "../../core/texts";
import { num } from "../model/readers";
import type { CanvasItem, Point } from "../model/types";
import type { NodeCatalogue } from "./catalogue";
import { innerWidth, isMuted, isNode, kindOf, modelOf, scaleOf } from "./node";
import { indexOf, inputSlots, referenceLimit, sentReferences, tagStyle, type Index, type SlotKind } from "./inputs";
import type { Refusal } from "./validate";

export interface Wire {
  /** Source id, ">" and target id. */
  id: string;
  from: string;
  to: string;
  slot: number;
  kind: SlotKind;
  a: Point;
  b: Point;
  dead: Refusal | null;
}

function rotateAbout(p: Point, c: Point, deg: number): Point {
  const r = (deg * Math.PI) / 180;
  const cos = Math.cos(r);
  const sin = Math.sin(r);
  const dx = p.x - c.x;
  const dy = p.y - c.y;
  return { x: c.x + dx * cos - dy * sin, y: c.y + dx * sin + dy * cos };
}

/** A point of an item carried through the rotation of every frame around it, innermost first. */
export function throughFrames(p: Point, item: CanvasItem, index: Index): Point {
  let out = p;
  const seen = new Set<string>();
  let parent = typeof item.parentId === "string" ? index.get(item.parentId) : undefined;
  while (parent && !seen.has(parent.id)) {
    seen.add(parent.id);
    const rot = num(parent.rot, 0);
    if (parent.type === "frame" && rot !== 0) {
      const c = { x: num(parent.x, 0) + num(parent.w, 0) / 2, y: num(parent.y, 0) + num(parent.h, 0) / 2 };
      out = rotateAbout(out, c, rot);
    }
    parent = typeof parent.parentId === "string" ? index.get(parent.parentId) : undefined;
  }
  return out;
}

export const PORT_TOP = 30;
export const PORT_STEP = 18;

export function inPort(node: CanvasItem, slot: number, index: Index): Point {
  const k = scaleOf(node);
  return throughFrames({ x: num(node.x, 0), y: num(node.y, 0) + (PORT_TOP + PORT_STEP * slot) * k }, node, index);
}

export function outPort(node: CanvasItem, index: Index): Point {
  const k = scaleOf(node);
  return throughFrames({ x: num(node.x, 0) + innerWidth(node) * k, y: num(node.y, 0) + PORT_TOP * k }, node, index);
}

/** Where a wire leaves an item: a node's output port, else the middle of its right edge. */
export function startPoint(item: CanvasItem, index: Index): Point {
  if (isNode(item)) return outPort(item, index);
  return throughFrames({ x: num(item.x, 0) + num(item.w, 0), y: num(item.y, 0) + num(item.h, 0) / 2 }, item, index);
}

export interface Curve {
  a: Point;
  c1: Point;
  c2: Point;
  b: Point;
}

export function wireCurve(a: Point, b: Point): Curve {
  const n = Math.max(40, 0.45 * Math.abs(b.x - a.x));
  return { a, c1: { x: a.x + n, y: a.y }, c2: { x: b.x - n, y: b.y }, b };
}

export function wirePath(a: Point, b: Point): string {
  const c = wireCurve(a, b);
  return `M${c.a.x},${c.a.y} C${c.c1.x},${c.c1.y} ${c.c2.x},${c.c2.y} ${c.b.x},${c.b.y}`;
}

export const SAMPLES = 12;

/** The 13 points of the curve at t = 0, 1/12 … 1. */
export function wireSamples(a: Point, b: Point): Point[] {
  const { c1, c2 } = wireCurve(a, b);
  const out: Point[] = [];
  for (let i = 0; i <= SAMPLES; i++) {
    const t = i / SAMPLES;
    const u = 1 - t;
    const w0 = u * u * u;
    const w1 = 3 * u * u * t;
    const w2 = 3 * u * t * t;
    const w3 = t * t * t;
    out.push({ x: w0 * a.x + w1 * c1.x + w2 * c2.x + w3 * b.x, y: w0 * a.y + w1 * c1.y + w2 * c2.y + w3 * b.y });
  }
  return out;
}

const EPS = 1e-6;
const cross = (o: Point, a: Point, b: Point): number => (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
const within = (p: Point, a: Point, b: Point): boolean =>
  Math.min(a.x, b.x) - EPS <= p.x && p.x <= Math.max(a.x, b.x) + EPS && Math.min(a.y, b.y) - EPS <= p.y && p.y <= Math.max(a.y, b.y) + EPS;

/** Whether segments pq and rs cross, or touch within 1e-6. */
export function segmentsMeet(p: Point, q: Point, r: Point, s: Point): boolean {
  const d1 = cross(r, s, p);
  const d2 = cross(r, s, q);
  const d3 = cross(p, q, r);
  const d4 = cross(p, q, s);
  if (((d1 > EPS && d2 < -EPS) || (d1 < -EPS && d2 > EPS)) && ((d3 > EPS && d4 < -EPS) || (d3 < -EPS && d4 > EPS))) return true;
  return (Math.abs(d1) <= EPS && within(p, r, s)) || (Math.abs(d2) <= EPS && within(q, r, s)) || (Math.abs(d3) <= EPS && within(r, p, q)) || (Math.abs(d4) <= EPS && within(s, p, q));
}

/** The wires a knife stroke (a polyline) crosses. */
export function wiresCut(wires: readonly Wire[], stroke: readonly Point[]): Wire[] {
  return wires.filter((w) => {
    const pts = wireSamples(w.a, w.b);
    for (let i = 1; i < stroke.length; i++)
      for (let j = 1; j < pts.length; j++) if (segmentsMeet(stroke[i - 1]!, stroke[i]!, pts[j - 1]!, pts[j]!)) return true;
    return false;
  });
}

const labelOf = (t: CanvasItem, cat: NodeCatalogue): string => modelOf(t, cat)?.label || translate("gen.this_model");

function deadReason(s: CanvasItem, t: CanvasItem, kind: SlotKind, cat: NodeCatalogue, sent: () => string[]): Refusal | null {
  if (kind === "el") {
    if (isMuted(s)) return { key: "cv.node.src_off", values: [] };
    return tagStyle(t, cat) === "none" ? { key: "el.dead_frames", values: [labelOf(t, cat)] } : null;
  }
  if (kind !== "ref" || kindOf(t) !== "model") return null;
  if (sent().includes(s.id)) return null;
  if (isMuted(s)) return { key: "cv.node.src_off", values: [] };
  const limit = referenceLimit(t, cat);
  if (limit === 0) return { key: "cv.node.ref_dropped", values: [labelOf(t, cat)] };
  // A reference that has no picture yet is not over the limit; it goes once it has one.
  const before = sent();
  if (before.length < limit) return null;
  return { key: "cv.node.ref_over", values: [labelOf(t, cat), limit] };
}

export interface WiredInput {
  item: CanvasItem;
  slot: number;
  kind: SlotKind;
  /** Why what comes in does not reach the model; null when it does. */
  dead: Refusal | null;
}

/** The node's filled slots in order, each with why its input would not reach the model. */
export function wiredInputs(t: CanvasItem, index: Index, cat: NodeCatalogue): WiredInput[] {
  let sent: string[] | null = null;
  const sentOnce = () => (sent ??= sentReferences(t, index, cat));
  return inputSlots(t, index).flatMap((slot, i) => {
    if (!slot.id || !slot.kind) return [];
    const s = index.get(slot.id)!;
    return [{ item: s, slot: i, kind: slot.kind, dead: deadReason(s, t, slot.kind, cat, sentOnce) }];
  });
}

/** Every wire of the board; `visible` leaves out items that are not drawn. */
export function boardWires(items: readonly CanvasItem[], cat: NodeCatalogue, visible: (item: CanvasItem) => boolean = () => true, index: Index = indexOf(items)): Wire[] {
  const out: Wire[] = [];
  for (const t of items) {
    if (!isNode(t) || kindOf(t) === "prompt" || !visible(t)) continue;
    for (const { item: s, slot, kind, dead } of wiredInputs(t, index, cat)) {
      if (!visible(s)) continue;
      out.push({ id: `${s.id}>${t.id}`, from: s.id, to: t.id, slot, kind, a: startPoint(s, index), b: inPort(t, slot, index), dead });
    }
  }
  return out;
}
