// An SVG file read as data: the geometry and colours of its shapes, in the
// drawing's own pixels. The text is parsed into a detached document that is
// never put into the page; nothing it refers to (images, uses, styles,
// fonts) is read or fetched, and colours pass the same check as the shape
// layer's own fields.
import { IDENTITY as ID, multiply as mul, parseTransform, svgNumbers as numbers, type Matrix } from "../../core/svgTransform";
import { safeHex } from "../../montage/effects/colour";

export interface SvgPaint {
  color: string;
  opacity: number;
}

export interface SvgShape {
  kind: "rect" | "ellipse" | "path";
  /** The box centre in drawing pixels. */
  cx: number;
  cy: number;
  w: number;
  h: number;
  round?: number;
  /** Points relative to the box's top left corner, x and y in turn. */
  d?: number[];
  open?: boolean;
  fill: SvgPaint;
  stroke: SvgPaint & { width: number };
  name: string | null;
}

export interface SvgDrawing {
  w: number;
  h: number;
  shapes: SvgShape[];
}

export const MAX_SHAPES = 256;
const MAX_POINTS = 4000;
const CURVE_STEPS = 16;
const ELLIPSE_STEPS = 48;

const SKIPPED = new Set(["defs", "clippath", "mask", "symbol", "style", "script", "foreignobject", "image", "use", "text", "pattern", "marker", "lineargradient", "radialgradient", "filter", "title", "desc", "metadata", "a", "switch"]);

const NAMED: Record<string, string> = {
  black: "#000000", white: "#ffffff", red: "#ff0000", lime: "#00ff00", green: "#008000", blue: "#0000ff", yellow: "#ffff00",
  cyan: "#00ffff", aqua: "#00ffff", magenta: "#ff00ff", fuchsia: "#ff00ff", gray: "#808080", grey: "#808080", silver: "#c0c0c0",
  maroon: "#800000", olive: "#808000", navy: "#000080", purple: "#800080", teal: "#008080", orange: "#ffa500",
};

const apply = (m: Matrix, x: number, y: number): [number, number] => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
const axisAligned = (m: Matrix) => Math.abs(m[1]) < 1e-9 && Math.abs(m[2]) < 1e-9;

/** A length in user units; percentages and other relative units are not lengths here. */
function length(v: string | null | undefined): number | null {
  if (!v) return null;
  const m = /^\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*(px|pt|mm|cm|in)?\s*$/.exec(v);
  if (!m) return null;
  const unit = { px: 1, pt: 4 / 3, mm: 96 / 25.4, cm: 96 / 2.54, in: 96 }[(m[2] ?? "px") as "px"];
  return Number(m[1]) * unit;
}

const hex2 = (v: number) => Math.round(Math.min(255, Math.max(0, v))).toString(16).padStart(2, "0");

/** A paint as a checked colour; null for "none"; gradients and patterns become grey. */
export function parseColour(v: string): string | null {
  const s = v.trim().toLowerCase();
  if (s === "none" || s === "transparent") return null;
  if (s.startsWith("url(")) return "#808080";
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/.exec(s);
  if (short) return `#${short[1]!.repeat(2)}${short[2]!.repeat(2)}${short[3]!.repeat(2)}`;
  const rgb = /^rgba?\(([^)]*)\)$/.exec(s);
  if (rgb) {
    const parts = rgb[1]!.split(/[\s,/]+/).filter(Boolean).slice(0, 3);
    const ch = parts.map((p) => (p.endsWith("%") ? (parseFloat(p) * 255) / 100 : parseFloat(p)));
    if (ch.length === 3 && ch.every(Number.isFinite)) return `#${ch.map(hex2).join("")}`;
  }
  return safeHex(NAMED[s] ?? s, "#000000");
}

interface Style {
  fill: string | null;
  stroke: string | null;
  strokeWidth: number;
  fillOpacity: number;
  strokeOpacity: number;
  opacity: number;
}

const unit = (v: string, dflt: number) => {
  const n = parseFloat(v);
  return Number.isFinite(n) ? Math.min(1, Math.max(0, v.trim().endsWith("%") ? n / 100 : n)) : dflt;
};

function styleOf(el: Element, parent: Style): Style | null {
  const own = new Map<string, string>();
  for (const name of ["fill", "stroke", "stroke-width", "fill-opacity", "stroke-opacity", "opacity", "display", "visibility"]) {
    const v = el.getAttribute(name);
    if (v !== null) own.set(name, v);
  }
  for (const decl of (el.getAttribute("style") ?? "").split(";")) {
    const i = decl.indexOf(":");
    if (i > 0) own.set(decl.slice(0, i).trim().toLowerCase(), decl.slice(i + 1).replace(/!important/, "").trim());
  }
  if (own.get("display") === "none" || own.get("visibility") === "hidden") return null;
  const paint = (key: "fill" | "stroke") => (own.has(key) ? parseColour(own.get(key)!) : parent[key]);
  return {
    fill: paint("fill"),
    stroke: paint("stroke"),
    strokeWidth: own.has("stroke-width") ? Math.max(0, length(own.get("stroke-width")) ?? parent.strokeWidth) : parent.strokeWidth,
    fillOpacity: own.has("fill-opacity") ? unit(own.get("fill-opacity")!, 1) : parent.fillOpacity,
    strokeOpacity: own.has("stroke-opacity") ? unit(own.get("stroke-opacity")!, 1) : parent.strokeOpacity,
    opacity: parent.opacity * (own.has("opacity") ? unit(own.get("opacity")!, 1) : 1),
  };
}

// --- path data ---------------------------------------------------------------

interface Subpath {
  pts: number[];
  closed: boolean;
}

function arcPoints(x1: number, y1: number, rx: number, ry: number, angle: number, large: boolean, sweep: boolean, x2: number, y2: number): number[] {
  if (rx === 0 || ry === 0) return [x2, y2];
  const phi = (angle * Math.PI) / 180;
  const cos = Math.cos(phi);
  const sin = Math.sin(phi);
  const dx = (x1 - x2) / 2;
  const dy = (y1 - y2) / 2;
  const xp = cos * dx + sin * dy;
  const yp = -sin * dx + cos * dy;
  rx = Math.abs(rx);
  ry = Math.abs(ry);
  const lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
  if (lambda > 1) (rx *= Math.sqrt(lambda)), (ry *= Math.sqrt(lambda));
  const num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const coef = (large !== sweep ? 1 : -1) * Math.sqrt(Math.max(0, num / (rx * rx * yp * yp + ry * ry * xp * xp)));
  const cxp = (coef * rx * yp) / ry;
  const cyp = (-coef * ry * xp) / rx;
  const cx = cos * cxp - sin * cyp + (x1 + x2) / 2;
  const cy = sin * cxp + cos * cyp + (y1 + y2) / 2;
  const ang = (ux: number, uy: number, vx: number, vy: number) => Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  const t1 = ang(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
  let dt = ang((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
  if (!sweep && dt > 0) dt -= 2 * Math.PI;
  if (sweep && dt < 0) dt += 2 * Math.PI;
  const out: number[] = [];
  const steps = Math.max(2, Math.ceil((Math.abs(dt) / (Math.PI / 2)) * (CURVE_STEPS / 2)));
  for (let i = 1; i <= steps; i++) {
    const t = t1 + (dt * i) / steps;
    out.push(cx + rx * Math.cos(t) * cos - ry * Math.sin(t) * sin, cy + rx * Math.cos(t) * sin + ry * Math.sin(t) * cos);
  }
  return out;
}

/** The path's subpaths as polylines, curves flattened. */
export function pathSubpaths(d: string): Subpath[] {
  const out: Subpath[] = [];
  let cur: Subpath | null = null;
  let x = 0, y = 0, sx = 0, sy = 0;
  let cx = 0, cy = 0; // the last control point, for the smooth forms
  let prev = "";
  const line = (nx: number, ny: number) => {
    if (!cur) out.push((cur = { pts: [x, y], closed: false }));
    cur.pts.push(nx, ny);
    x = nx;
    y = ny;
  };
  const cubic = (x1: number, y1: number, x2: number, y2: number, ex: number, ey: number) => {
    const [x0, y0] = [x, y];
    for (let i = 1; i <= CURVE_STEPS; i++) {
      const t = i / CURVE_STEPS, u = 1 - t;
      line(u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * ex, u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * ey);
    }
    (cx = x2), (cy = y2);
  };
  const quad = (x1: number, y1: number, ex: number, ey: number) => {
    const [x0, y0] = [x, y];
    for (let i = 1; i <= CURVE_STEPS; i++) {
      const t = i / CURVE_STEPS, u = 1 - t;
      line(u * u * x0 + 2 * u * t * x1 + t * t * ex, u * u * y0 + 2 * u * t * y1 + t * t * ey);
    }
    (cx = x1), (cy = y1);
  };
  for (const [, cmd, args] of d.matchAll(/([MmLlHhVvCcSsQqTtAaZz])([^MmLlHhVvCcSsQqTtAaZz]*)/g)) {
    const a = numbers(args!);
    const rel = cmd === cmd!.toLowerCase();
    const C = cmd!.toUpperCase();
    const ox = () => (rel ? x : 0);
    const oy = () => (rel ? y : 0);
    if (C === "Z") {
      if (cur) cur.closed = true;
      (x = sx), (y = sy), (cur = null), (prev = "Z");
      continue;
    }
    const size = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7 }[C as "M"];
    for (let i = 0; i + size <= a.length; i += size) {
      const p = a.slice(i, i + size);
      const smooth = (kinds: string) => kinds.includes(prev);
      if (C === "M") {
        if (i === 0) {
          (x = p[0]! + ox()), (y = p[1]! + oy()), (sx = x), (sy = y);
          out.push((cur = { pts: [x, y], closed: false }));
        } else line(p[0]! + ox(), p[1]! + oy());
      } else if (C === "L") line(p[0]! + ox(), p[1]! + oy());
      else if (C === "H") line(p[0]! + ox(), y);
      else if (C === "V") line(x, p[0]! + oy());
      else if (C === "C") cubic(p[0]! + ox(), p[1]! + oy(), p[2]! + ox(), p[3]! + oy(), p[4]! + ox(), p[5]! + oy());
      else if (C === "S") {
        const [x1, y1] = smooth("CS") ? [2 * x - cx, 2 * y - cy] : [x, y];
        cubic(x1, y1, p[0]! + ox(), p[1]! + oy(), p[2]! + ox(), p[3]! + oy());
      } else if (C === "Q") quad(p[0]! + ox(), p[1]! + oy(), p[2]! + ox(), p[3]! + oy());
      else if (C === "T") {
        const [x1, y1] = smooth("QT") ? [2 * x - cx, 2 * y - cy] : [x, y];
        quad(x1, y1, p[0]! + ox(), p[1]! + oy());
      } else if (C === "A") {
        const pts = arcPoints(x, y, p[0]!, p[1]!, p[2]!, p[3] !== 0, p[4] !== 0, p[5]! + ox(), p[6]! + oy());
        for (let k = 0; k < pts.length; k += 2) line(pts[k]!, pts[k + 1]!);
      }
      prev = C;
      if (cur && cur.pts.length > MAX_POINTS * 2) return out;
    }
  }
  return out;
}

// --- shapes --------------------------------------------------------------------

function ellipsePoints(cx: number, cy: number, rx: number, ry: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < ELLIPSE_STEPS; i++) {
    const a = (2 * Math.PI * i) / ELLIPSE_STEPS;
    out.push(cx + rx * Math.cos(a), cy + ry * Math.sin(a));
  }
  return out;
}

const attr = (el: Element, name: string) => length(el.getAttribute(name)) ?? 0;

function outline(el: Element, tag: string): Subpath[] {
  switch (tag) {
    case "rect": {
      const [x, y, w, h] = [attr(el, "x"), attr(el, "y"), attr(el, "width"), attr(el, "height")];
      return w > 0 && h > 0 ? [{ pts: [x, y, x + w, y, x + w, y + h, x, y + h], closed: true }] : [];
    }
    case "circle":
    case "ellipse": {
      const rx = tag === "circle" ? attr(el, "r") : attr(el, "rx");
      const ry = tag === "circle" ? rx : attr(el, "ry");
      return rx > 0 && ry > 0 ? [{ pts: ellipsePoints(attr(el, "cx"), attr(el, "cy"), rx, ry), closed: true }] : [];
    }
    case "line":
      return [{ pts: [attr(el, "x1"), attr(el, "y1"), attr(el, "x2"), attr(el, "y2")], closed: false }];
    case "polyline":
    case "polygon": {
      const pts = numbers(el.getAttribute("points") ?? "");
      return pts.length >= 4 ? [{ pts: pts.slice(0, (pts.length >> 1) << 1), closed: tag === "polygon" }] : [];
    }
    case "path":
      return pathSubpaths(el.getAttribute("d") ?? "");
  }
  return [];
}

function paintOf(style: Style, scale: number): Pick<SvgShape, "fill" | "stroke"> {
  const width = style.stroke ? style.strokeWidth * scale : 0;
  return {
    fill: { color: style.fill ?? "#000000", opacity: style.fill ? style.fillOpacity * style.opacity : 0 },
    stroke: { color: style.stroke ?? "#000000", width, opacity: style.stroke ? style.strokeOpacity * style.opacity : 1 },
  };
}

function shapesOf(el: Element, tag: string, m: Matrix, style: Style): SvgShape[] {
  if (!style.fill && !(style.stroke && style.strokeWidth > 0)) return [];
  const scale = Math.sqrt(Math.abs(m[0] * m[3] - m[1] * m[2]));
  const paint = paintOf(style, scale);
  const name = el.getAttribute("id");
  // Boxes and ellipses that only move and scale stay editable as such.
  if ((tag === "rect" || tag === "circle" || tag === "ellipse") && axisAligned(m)) {
    const [sx, sy] = [Math.abs(m[0]), Math.abs(m[3])];
    if (tag === "rect") {
      const [x, y, w, h] = [attr(el, "x"), attr(el, "y"), attr(el, "width"), attr(el, "height")];
      if (!(w > 0 && h > 0)) return [];
      const r = Math.min(attr(el, "rx") || attr(el, "ry"), w / 2, h / 2);
      const [cx, cy] = apply(m, x + w / 2, y + h / 2);
      return [{ kind: "rect", cx, cy, w: w * sx, h: h * sy, ...(r > 0 ? { round: r * Math.min(sx, sy) } : {}), ...paint, name }];
    }
    const rx = tag === "circle" ? attr(el, "r") : attr(el, "rx");
    const ry = tag === "circle" ? rx : attr(el, "ry");
    if (!(rx > 0 && ry > 0)) return [];
    const [cx, cy] = apply(m, attr(el, "cx"), attr(el, "cy"));
    return [{ kind: "ellipse", cx, cy, w: 2 * rx * sx, h: 2 * ry * sy, ...paint, name }];
  }
  const out: SvgShape[] = [];
  for (const sub of outline(el, tag)) {
    if (sub.pts.length < 4) continue;
    const pts: number[] = [];
    for (let i = 0; i + 1 < sub.pts.length && i < MAX_POINTS * 2; i += 2) pts.push(...apply(m, sub.pts[i]!, sub.pts[i + 1]!));
    const xs = pts.filter((_, i) => i % 2 === 0);
    const ys = pts.filter((_, i) => i % 2 === 1);
    const [x0, y0] = [Math.min(...xs), Math.min(...ys)];
    const [w, h] = [Math.max(...xs) - x0, Math.max(...ys) - y0];
    if (w <= 0 && h <= 0) continue;
    const d = pts.map((v, i) => v - (i % 2 ? y0 : x0));
    out.push({ kind: "path", cx: x0 + w / 2, cy: y0 + h / 2, w: Math.max(1, w), h: Math.max(1, h), d, open: !sub.closed, ...paint, name });
  }
  return out;
}

const INITIAL: Style = { fill: "#000000", stroke: null, strokeWidth: 1, fillOpacity: 1, strokeOpacity: 1, opacity: 1 };

/** The drawing's size and shapes in document order; an error text when the file is not a drawing. */
export function readSvg(text: string): SvgDrawing | string {
  const doc = new DOMParser().parseFromString(text, "image/svg+xml");
  const root = doc.documentElement;
  if (doc.getElementsByTagName("parsererror").length || root.localName.toLowerCase() !== "svg") return "not_svg";
  const vb = numbers(root.getAttribute("viewBox") ?? "");
  const viewBox = vb.length === 4 && vb[2]! > 0 && vb[3]! > 0 ? vb : null;
  const w = length(root.getAttribute("width")) ?? viewBox?.[2] ?? 0;
  const h = length(root.getAttribute("height")) ?? viewBox?.[3] ?? 0;
  let m: Matrix = ID;
  if (viewBox && w > 0 && h > 0) {
    // The default fitting: uniform, centred.
    const s = Math.min(w / viewBox[2]!, h / viewBox[3]!);
    m = [s, 0, 0, s, (w - viewBox[2]! * s) / 2 - viewBox[0]! * s, (h - viewBox[3]! * s) / 2 - viewBox[1]! * s];
  }
  const shapes: SvgShape[] = [];
  const walk = (el: Element, parent: Matrix, inherited: Style) => {
    for (const child of Array.from(el.children)) {
      if (shapes.length >= MAX_SHAPES) return;
      const tag = child.localName.toLowerCase();
      if (SKIPPED.has(tag)) continue;
      const style = styleOf(child, inherited);
      if (!style) continue;
      const own = mul(parent, parseTransform(child.getAttribute("transform")));
      if (tag === "g" || tag === "svg") walk(child, own, style);
      else shapes.push(...shapesOf(child, tag, own, style).slice(0, MAX_SHAPES - shapes.length));
    }
  };
  const rootStyle = styleOf(root, INITIAL);
  if (rootStyle) walk(root, m, rootStyle);
  if (!shapes.length) return "no_shapes";
  // Without a size of its own the drawing is as large as its shapes reach.
  const reach = (pick: (s: SvgShape) => number) => Math.max(1, ...shapes.map(pick));
  return { w: w > 0 ? w : reach((s) => s.cx + s.w / 2), h: h > 0 ? h : reach((s) => s.cy + s.h / 2), shapes };
}
