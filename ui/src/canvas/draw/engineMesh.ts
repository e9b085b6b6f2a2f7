// What the render engine is given of the board: which top-level items it
// can draw (plain shapes and paths with solid paint), grouped into runs of
// neighbours in the stacking order, and each item as triangles in board
// units with one premultiplied colour a vertex.
import { Earcut } from "three/src/extras/Earcut.js";
import { readNodes, segments } from "../geometry/nodes";
import { arrowHeads, isOpenShape, isShape, shapeNodes } from "../geometry/shapes";
import { blendOf, effectiveFill, effectiveStroke, itemBox, num, opacityOf, paintOn, strokeAlign } from "../model/readers";
import type { Box, CanvasItem, Paint, PathNode, Point } from "../model/types";
import { centreOf, turn } from "../board/handles";
import { isSolid } from "./paint";

const solidOrOff = (p: Paint | undefined): boolean => !p || !paintOn(p) || isSolid(p);

/** Whether the engine draws the item: a plain shape or path of solid paint, without masks, effects or blending. */
export function engineScope(item: CanvasItem): boolean {
  if (!(isShape(item.type) || item.type === "path")) return false;
  if (item.hidden === true || item.mask === true) return false;
  if ((Array.isArray(item.masks) && item.masks.length) || (Array.isArray(item.maskIds) && item.maskIds.length)) return false;
  if (Array.isArray(item.effects) && item.effects.some((e) => e && e.on !== false)) return false;
  if (!["normal", "passthrough"].includes(blendOf(item))) return false;
  const fill = effectiveFill(item);
  const stroke = effectiveStroke(item);
  if (!solidOrOff(fill) || !solidOrOff(stroke)) return false;
  const closed = item.type === "path" ? item.closed === true : !isOpenShape(item.type);
  return !paintOn(stroke) || strokeAlign(stroke, closed) === "center";
}

export interface Mesh {
  /** x, y of every vertex, three a triangle. */
  pos: Float32Array;
  /** Premultiplied r, g, b, a of every vertex. */
  col: Uint8Array;
}

const STEPS = 16;

/** The outline as points: curves sampled, a closed outline not repeating its first point. */
function flatten(nodes: readonly PathNode[], closed: boolean): Point[] {
  const out: Point[] = [];
  const segs = segments(nodes, closed);
  if (nodes.length) out.push({ x: nodes[0]!.x, y: nodes[0]!.y });
  for (const s of segs) {
    if (s.straight) out.push({ ...s.p3 });
    else
      for (let i = 1; i <= STEPS; i++) {
        const t = i / STEPS;
        const u = 1 - t;
        out.push({
          x: u * u * u * s.p0.x + 3 * u * u * t * s.p1.x + 3 * u * t * t * s.p2.x + t * t * t * s.p3.x,
          y: u * u * u * s.p0.y + 3 * u * u * t * s.p1.y + 3 * u * t * t * s.p2.y + t * t * t * s.p3.y,
        });
      }
  }
  if (closed && out.length > 1) {
    const a = out[0]!;
    const b = out[out.length - 1]!;
    if (Math.abs(a.x - b.x) < 1e-6 && Math.abs(a.y - b.y) < 1e-6) out.pop();
  }
  return out;
}

const rgbaOf = (p: Paint, alpha: number): [number, number, number, number] => {
  const solid = p as { color?: string; opacity?: number };
  const m = /^#([0-9a-f]{6})$/i.exec(String(solid.color ?? "").trim());
  const n = m ? Number.parseInt(m[1]!, 16) : 0xf2a33c;
  const a = Math.max(0, Math.min(1, num(solid.opacity, 1) * alpha));
  return [((n >> 16) & 255) * a, ((n >> 8) & 255) * a, (n & 255) * a, 255 * a];
};

class MeshBuilder {
  pos: number[] = [];
  col: number[] = [];
  tri(a: Point, b: Point, c: Point, rgba: readonly number[]): void {
    this.pos.push(a.x, a.y, b.x, b.y, c.x, c.y);
    for (let i = 0; i < 3; i++) this.col.push(rgba[0]!, rgba[1]!, rgba[2]!, rgba[3]!);
  }
  /** A round end or join: a fan of a half-width disc. */
  disc(c: Point, r: number, rgba: readonly number[]): void {
    const n = Math.max(6, Math.min(24, Math.ceil(r * 1.5)));
    for (let i = 0; i < n; i++) {
      const a0 = (i / n) * Math.PI * 2;
      const a1 = ((i + 1) / n) * Math.PI * 2;
      this.tri(c, { x: c.x + Math.cos(a0) * r, y: c.y + Math.sin(a0) * r }, { x: c.x + Math.cos(a1) * r, y: c.y + Math.sin(a1) * r }, rgba);
    }
  }
  line(points: readonly Point[], closed: boolean, width: number, rgba: readonly number[]): void {
    const r = width / 2;
    const n = points.length;
    if (n === 0) return;
    const count = closed ? n : n - 1;
    for (let i = 0; i < count; i++) {
      const a = points[i]!;
      const b = points[(i + 1) % n]!;
      const len = Math.hypot(b.x - a.x, b.y - a.y);
      if (len < 1e-9) continue;
      const nx = (-(b.y - a.y) / len) * r;
      const ny = ((b.x - a.x) / len) * r;
      const a1 = { x: a.x + nx, y: a.y + ny };
      const a2 = { x: a.x - nx, y: a.y - ny };
      const b1 = { x: b.x + nx, y: b.y + ny };
      const b2 = { x: b.x - nx, y: b.y - ny };
      this.tri(a1, b1, b2, rgba);
      this.tri(a1, b2, a2, rgba);
    }
    // Round joins and caps; on thin lines the joins are left out, where they do not show.
    if (r >= 1) for (let i = 0; i < n; i++) if (closed || i === 0 || i === n - 1 || r >= 2) this.disc(points[i]!, r, rgba);
  }
  done(turnBy: number, c: Point): Mesh {
    const pos = new Float32Array(this.pos.length);
    for (let i = 0; i < this.pos.length; i += 2) {
      const p = turnBy ? turn({ x: this.pos[i]!, y: this.pos[i + 1]! }, c, turnBy) : { x: this.pos[i]!, y: this.pos[i + 1]! };
      pos[i] = p.x;
      pos[i + 1] = p.y;
    }
    return { pos, col: Uint8Array.from(this.col, (v) => Math.round(v)) };
  }
}

const meshes = new WeakMap<CanvasItem, Mesh>();

/** The item as triangles in board units (turned), its paint premultiplied; kept per record. */
export function itemMesh(item: CanvasItem): Mesh {
  const known = meshes.get(item);
  if (known) return known;
  const box = itemBox(item);
  const closed = item.type === "path" ? item.closed === true && readNodes(item.nodes).length >= 3 : !isOpenShape(item.type);
  const local = item.type === "path" ? readNodes(item.nodes) : shapeNodes(item);
  const outline = flatten(local, closed).map((p) => ({ x: p.x + box.x, y: p.y + box.y }));
  const alpha = opacityOf(item);
  const b = new MeshBuilder();
  const fill = effectiveFill(item);
  if (closed && paintOn(fill) && outline.length >= 3) {
    const flat = outline.flatMap((p) => [p.x, p.y]);
    const idx = Earcut.triangulate(flat, [], 2);
    const rgba = rgbaOf(fill, alpha);
    for (let i = 0; i + 2 < idx.length; i += 3) b.tri(outline[idx[i]!]!, outline[idx[i + 1]!]!, outline[idx[i + 2]!]!, rgba);
  }
  const stroke = effectiveStroke(item);
  if (paintOn(stroke)) {
    const width = num((stroke as { width?: number }).width, 2);
    const rgba = rgbaOf(stroke, alpha);
    b.line(outline, closed, width, rgba);
    for (const h of arrowHeads(item)) {
      const o = (p: Point) => ({ x: p.x + box.x, y: p.y + box.y });
      b.tri(o(h.tip), o(h.left), o(h.right), rgba);
    }
  }
  const made = b.done(num(item.rot, 0), centreOf(box));
  meshes.set(item, made);
  return made;
}

/** The board box the item's triangles cover (its turn included). */
export function meshBounds(mesh: Mesh): Box | null {
  if (mesh.pos.length === 0) return null;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let i = 0; i < mesh.pos.length; i += 2) {
    x0 = Math.min(x0, mesh.pos[i]!);
    x1 = Math.max(x1, mesh.pos[i]!);
    y0 = Math.min(y0, mesh.pos[i + 1]!);
    y1 = Math.max(y1, mesh.pos[i + 1]!);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

export interface Run {
  /** Top-level items of the run, in stacking order. */
  items: CanvasItem[];
}

/** A run of one item gains nothing over the item's own element. */
export const MIN_RUN = 2;
/**
 * Each run costs a picture and a read back from the engine every time it
 * is drawn: a board whose drawable items are cut into many short runs hands
 * over only the longest ones.
 */
export const MAX_RUNS = 24;

/**
 * Runs of neighbouring top-level items the engine can draw: items before
 * the last adjustment layer and those outside its scope stay with the
 * page, and so does every run that holds an item being edited, selected or
 * under the pointer, and every run beyond the longest `MAX_RUNS`.
 */
export function planRuns(tops: readonly CanvasItem[], busy: ReadonlySet<string>): Run[] {
  let from = 0;
  tops.forEach((i, n) => {
    if (i.type === "adjust") from = n + 1;
  });
  const runs: Run[] = [];
  let current: CanvasItem[] = [];
  const close = () => {
    if (current.length >= MIN_RUN && !current.some((i) => busy.has(i.id))) runs.push({ items: current });
    current = [];
  };
  for (let n = from; n < tops.length; n++) {
    const item = tops[n]!;
    if (engineScope(item)) current.push(item);
    else close();
  }
  close();
  if (runs.length <= MAX_RUNS) return runs;
  const longest = new Set([...runs].sort((a, b) => b.items.length - a.items.length).slice(0, MAX_RUNS));
  return runs.filter((r) => longest.has(r));
}
