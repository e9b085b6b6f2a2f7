// The geometry of imported SVG: transformation matrices, their parts, and
// path data read into the board's node lists (one list per subpath).
import { IDENTITY, multiply, parseTransform, type Matrix } from "../../core/svgTransform";

import type { PathNode, Point } from "../model/types";

export { IDENTITY, multiply, parseTransform, type Matrix };

export const applyPoint = (m: Matrix, x: number, y: number): Point => ({ x: m[0] * x + m[2] * y + m[4], y: m[1] * x + m[3] * y + m[5] });
const applyVector = (m: Matrix, p: Point): Point => ({ x: m[0] * p.x + m[2] * p.y, y: m[1] * p.x + m[3] * p.y });

export interface MatrixParts {
  sx: number;
  sy: number;
  /** Degrees. */
  rot: number;
  skewed: boolean;
}

/** Scale, rotation and whether the matrix shears. */
export function matrixParts(m: Matrix): MatrixParts {
  const sx = Math.hypot(m[0], m[1]);
  const det = m[0] * m[3] - m[1] * m[2];
  const sy = sx > 0 ? det / sx : 0;
  const shear = sx > 0 ? (m[0] * m[2] + m[1] * m[3]) / (sx * Math.max(Math.abs(sy), 1e-9)) : 0;
  let rot = (Math.atan2(m[1], m[0]) * 180) / Math.PI;
  if (Math.abs(rot) < 0.01) rot = 0;
  return { sx, sy: Math.abs(sy), rot: ((rot % 360) + 360) % 360, skewed: Math.abs(shear) > 1e-4 };
}

const CMD = /([MmLlHhVvCcSsQqTtAaZz])|(-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)/g;

function arcToCubics(x1: number, y1: number, rx: number, ry: number, phi: number, large: boolean, sweep: boolean, x2: number, y2: number): [Point, Point, Point][] {
  if (rx === 0 || ry === 0) return [[{ x: x1, y: y1 }, { x: x2, y: y2 }, { x: x2, y: y2 }]];
  const cos = Math.cos(phi);
  const sin = Math.sin(phi);
  const dx = (x1 - x2) / 2;
  const dy = (y1 - y2) / 2;
  const xp = cos * dx + sin * dy;
  const yp = -sin * dx + cos * dy;
  rx = Math.abs(rx);
  ry = Math.abs(ry);
  const lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
  if (lambda > 1) {
    rx *= Math.sqrt(lambda);
    ry *= Math.sqrt(lambda);
  }
  const num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const co = (large === sweep ? -1 : 1) * Math.sqrt(Math.max(0, num / (rx * rx * yp * yp + ry * ry * xp * xp)));
  const cxp = (co * rx * yp) / ry;
  const cyp = (-co * ry * xp) / rx;
  const cx = cos * cxp - sin * cyp + (x1 + x2) / 2;
  const cy = sin * cxp + cos * cyp + (y1 + y2) / 2;
  const ang = (ux: number, uy: number, vx: number, vy: number) => Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  const t1 = ang(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
  let dt = ang((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
  if (!sweep && dt > 0) dt -= 2 * Math.PI;
  if (sweep && dt < 0) dt += 2 * Math.PI;
  const n = Math.max(1, Math.ceil(Math.abs(dt) / (Math.PI / 2)));
  const step = dt / n;
  const k = (4 / 3) * Math.tan(step / 4);
  const at = (t: number): Point => ({ x: cx + rx * Math.cos(t) * cos - ry * Math.sin(t) * sin, y: cy + rx * Math.cos(t) * sin + ry * Math.sin(t) * cos });
  const d = (t: number): Point => ({ x: -rx * Math.sin(t) * cos - ry * Math.cos(t) * sin, y: -rx * Math.sin(t) * sin + ry * Math.cos(t) * cos });
  const out: [Point, Point, Point][] = [];
  for (let i = 0; i < n; i++) {
    const a = t1 + i * step;
    const b = a + step;
    const pa = at(a);
    const pb = at(b);
    const da = d(a);
    const db = d(b);
    out.push([{ x: pa.x + k * da.x, y: pa.y + k * da.y }, { x: pb.x - k * db.x, y: pb.y - k * db.y }, pb]);
  }
  return out;
}

export interface Subpath {
  nodes: PathNode[];
  closed: boolean;
}

/** The subpaths of path data, in absolute coordinates; handles are offsets from their node. */
export function parsePathData(d: string): Subpath[] {
  const tokens = [...d.matchAll(CMD)].map((t) => t[1] ?? Number(t[2]));
  const out: Subpath[] = [];
  let cur: Subpath | null = null;
  let x = 0;
  let y = 0;
  let start = { x: 0, y: 0 };
  let lastCtrl: Point | null = null;
  let lastQuad: Point | null = null;
  let cmd = "";
  let i = 0;
  const next = (): number => {
    const v = tokens[i++];
    return typeof v === "number" ? v : NaN;
  };
  const begin = (px: number, py: number) => {
    cur = { nodes: [{ x: px, y: py, h1: null, h2: null }], closed: false };
    out.push(cur);
  };
  const lineTo = (px: number, py: number) => {
    if (!cur) begin(x, y);
    cur!.nodes.push({ x: px, y: py, h1: null, h2: null });
  };
  const cubicTo = (c1: Point, c2: Point, p: Point) => {
    if (!cur) begin(x, y);
    const prev = cur!.nodes[cur!.nodes.length - 1]!;
    prev.h2 = { x: c1.x - prev.x, y: c1.y - prev.y };
    cur!.nodes.push({ x: p.x, y: p.y, h1: { x: c2.x - p.x, y: c2.y - p.y }, h2: null });
  };
  while (i < tokens.length) {
    const t = tokens[i];
    if (typeof t === "string") {
      cmd = t;
      i++;
    } else if (!cmd) break;
    const rel = cmd === cmd.toLowerCase();
    const ox = rel ? x : 0;
    const oy = rel ? y : 0;
    const up = cmd.toUpperCase();
    if (up === "Z") {
      if (cur) {
        const c: Subpath = cur;
        const first = c.nodes[0]!;
        const last = c.nodes[c.nodes.length - 1]!;
        if (c.nodes.length > 1 && Math.abs(first.x - last.x) < 1e-9 && Math.abs(first.y - last.y) < 1e-9) {
          first.h1 = last.h1;
          c.nodes.pop();
        }
        c.closed = true;
      }
      x = start.x;
      y = start.y;
      cur = null;
      lastCtrl = lastQuad = null;
      if (typeof tokens[i] === "number") break;
      continue;
    }
    const before = i;
    if (up === "M") {
      x = ox + next();
      y = oy + next();
      begin(x, y);
      start = { x, y };
      cmd = rel ? "l" : "L";
      lastCtrl = lastQuad = null;
    } else if (up === "L") {
      x = ox + next();
      y = oy + next();
      lineTo(x, y);
      lastCtrl = lastQuad = null;
    } else if (up === "H") {
      x = ox + next();
      lineTo(x, y);
      lastCtrl = lastQuad = null;
    } else if (up === "V") {
      y = oy + next();
      lineTo(x, y);
      lastCtrl = lastQuad = null;
    } else if (up === "C" || up === "S") {
      const c1: Point = up === "C" ? { x: ox + next(), y: oy + next() } : lastCtrl ? { x: 2 * x - lastCtrl.x, y: 2 * y - lastCtrl.y } : { x, y };
      const c2 = { x: ox + next(), y: oy + next() };
      const p = { x: ox + next(), y: oy + next() };
      cubicTo(c1, c2, p);
      lastCtrl = c2;
      lastQuad = null;
      x = p.x;
      y = p.y;
    } else if (up === "Q" || up === "T") {
      const q: Point = up === "Q" ? { x: ox + next(), y: oy + next() } : lastQuad ? { x: 2 * x - lastQuad.x, y: 2 * y - lastQuad.y } : { x, y };
      const p = { x: ox + next(), y: oy + next() };
      cubicTo({ x: x + (2 / 3) * (q.x - x), y: y + (2 / 3) * (q.y - y) }, { x: p.x + (2 / 3) * (q.x - p.x), y: p.y + (2 / 3) * (q.y - p.y) }, p);
      lastQuad = q;
      lastCtrl = null;
      x = p.x;
      y = p.y;
    } else if (up === "A") {
      const [rx, ry, phi, large, sweep] = [next(), next(), next(), next(), next()];
      const p = { x: ox + next(), y: oy + next() };
      for (const [c1, c2, e] of arcToCubics(x, y, rx, ry, (phi * Math.PI) / 180, large !== 0, sweep !== 0, p.x, p.y)) cubicTo(c1, c2, e);
      x = p.x;
      y = p.y;
      lastCtrl = lastQuad = null;
    }
    if (i === before || [x, y].some(Number.isNaN)) break;
  }
  return out;
}

/** The nodes moved through the matrix; handles turn with it. */
export function transformNodes(nodes: readonly PathNode[], m: Matrix): PathNode[] {
  return nodes.map((n) => ({ ...applyPoint(m, n.x, n.y), h1: n.h1 ? applyVector(m, n.h1) : null, h2: n.h2 ? applyVector(m, n.h2) : null }));
}

/** The points of a polyline or polygon's `points`. */
export function parsePoints(text: string | null): Point[] {
  const v = (text ?? "").split(/[\s,]+/).filter(Boolean).map(Number);
  const out: Point[] = [];
  for (let i = 0; i + 1 < v.length; i += 2) if (Number.isFinite(v[i]) && Number.isFinite(v[i + 1])) out.push({ x: v[i]!, y: v[i + 1]! });
  return out;
}
