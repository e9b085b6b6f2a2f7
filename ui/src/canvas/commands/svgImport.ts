// SVG text into board items. The cleaned tree is walked depth first; each
// element is placed by its box through its transformation; shapes, paths and
// texts become native items, what the board cannot carry (pictures, filters,
// masks, references, patterns, shears, unknown tags) is drawn into a picture.
import type { Box, CanvasItem, Paint, PathNode } from "../model/types";
import { normalizePathItem } from "../geometry/bounds";
import { cvText } from "../texts";
import { parseCleanSvg } from "./svgClean";
import { applyPoint, matrixParts, parsePathData, parsePoints, transformNodes, type Matrix } from "./svgGeometry";
import { colourOf } from "./svgColour";

export interface SvgMeasure {
  /** The element's box in its own user space; null when it has none. */
  bbox(el: Element): Box | null;
  /** From the element's user space to the root's. */
  ctm(el: Element): Matrix;
  /** A presentation property as the element gets it (attribute, style, inherited). */
  prop(el: Element, name: string): string | null;
}

export interface SvgImportDeps {
  /** Attaches the cleaned root where it can be measured; the answer's `done` detaches it. */
  measure(root: Element): { measure: SvgMeasure; done(): void };
  /** Draws a standalone SVG text as a picture of the size; answers its `src`. */
  picture(svg: string, w: number, h: number): Promise<string>;
  newId(): string;
}

export interface SvgImported {
  items: CanvasItem[];
  /** Items made as native items, not pictures. */
  native: number;
  problems: string[];
}

const SKIPPED = new Set(["defs", "title", "desc", "style", "metadata", "clippath", "mask", "pattern", "lineargradient", "radialgradient", "filter", "symbol", "marker"]);
const CONTAINERS = new Set(["svg", "g", "a", "switch"]);
const PATHS = new Set(["path", "polyline", "polygon", "line"]);
const SVG_NS = "http://www.w3.org/2000/svg";

const tagOf = (el: Element): string => (el.localName || el.tagName).toLowerCase();
const numAttr = (el: Element, name: string, fallback = 0): number => {
  const v = parseFloat(el.getAttribute(name) ?? "");
  return Number.isFinite(v) ? v : fallback;
};

/** The element's box in the root's space: its box scaled about its transformed centre, and the turn. */
function placedBox(box: Box, m: Matrix): { box: Box; rot: number } {
  const p = matrixParts(m);
  const c = applyPoint(m, box.x + box.w / 2, box.y + box.h / 2);
  const w = box.w * p.sx;
  const h = box.h * p.sy;
  return { box: { x: c.x - w / 2, y: c.y - h / 2, w, h }, rot: p.rot };
}

/** The axis-aligned box of the transformed box. */
function outerBox(box: Box, m: Matrix): Box {
  const pts = [applyPoint(m, box.x, box.y), applyPoint(m, box.x + box.w, box.y), applyPoint(m, box.x, box.y + box.h), applyPoint(m, box.x + box.w, box.y + box.h)];
  const xs = pts.map((p) => p.x);
  const ys = pts.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

function paints(el: Element, ms: SvgMeasure, scale: number): Pick<CanvasItem, "fill" | "stroke"> {
  const opacity = ["opacity"].map((n) => parseFloat(ms.prop(el, n) ?? "1")).reduce((a, b) => a * (Number.isFinite(b) ? b : 1), 1);
  const fillOp = parseFloat(ms.prop(el, "fill-opacity") ?? "1");
  const strokeOp = parseFloat(ms.prop(el, "stroke-opacity") ?? "1");
  const fill = colourOf(ms.prop(el, "fill"), "#000000");
  const stroke = colourOf(ms.prop(el, "stroke"), null);
  const width = parseFloat(ms.prop(el, "stroke-width") ?? "1");
  return {
    fill: fill ? { on: true, color: fill.hex, opacity: round2(fill.alpha * opacity * (Number.isFinite(fillOp) ? fillOp : 1)) } : { on: false, color: "#000000", opacity: 1 },
    stroke: stroke
      ? { on: true, color: stroke.hex, opacity: round2(stroke.alpha * opacity * (Number.isFinite(strokeOp) ? strokeOp : 1)), width: Math.max(0, Math.round((Number.isFinite(width) ? width : 1) * scale * 10) / 10) }
      : { on: false, color: "#000000", opacity: 1, width: 1 },
  };
}

const round2 = (v: number): number => Math.round(v * 100) / 100;

function pictureReason(el: Element, ms: SvgMeasure): string | null {
  const tag = tagOf(el);
  if (tag === "image") return cvText("svg.why_image");
  if (tag === "use") return cvText("svg.why_use");
  if (el.getAttribute("filter") || /filter\s*:/.test(el.getAttribute("style") ?? "")) return cvText("svg.why_filter");
  if (el.getAttribute("mask") || el.getAttribute("clip-path")) return cvText("svg.why_mask");
  if (/url\(/.test(ms.prop(el, "fill") ?? "") || /url\(/.test(ms.prop(el, "stroke") ?? "")) return cvText("svg.why_pattern");
  return null;
}

function pathNodes(el: Element): { nodes: PathNode[]; closed: boolean }[] {
  const tag = tagOf(el);
  if (tag === "path") return parsePathData(el.getAttribute("d") ?? "");
  if (tag === "line") {
    const a = { x: numAttr(el, "x1"), y: numAttr(el, "y1") };
    const b = { x: numAttr(el, "x2"), y: numAttr(el, "y2") };
    return [{ nodes: [a, b].map((p) => ({ ...p, h1: null, h2: null })), closed: false }];
  }
  const pts = parsePoints(el.getAttribute("points"));
  return [{ nodes: pts.map((p) => ({ ...p, h1: null, h2: null })), closed: tag === "polygon" }];
}

function textItem(el: Element, ms: SvgMeasure, box: Box, m: Matrix, id: string): CanvasItem {
  const p = matrixParts(m);
  const placed = placedBox(box, m);
  const size = Math.round((parseFloat(ms.prop(el, "font-size") ?? "14") || 14) * p.sy * 10) / 10;
  const weightText = (ms.prop(el, "font-weight") ?? "").trim();
  const weight = weightText === "bold" ? 700 : weightText === "normal" || !weightText ? 400 : Number(weightText) || 400;
  const anchor = ms.prop(el, "text-anchor");
  const family = (ms.prop(el, "font-family") ?? "").split(",")[0]!.trim().replace(/^['"]|['"]$/g, "");
  const colour = colourOf(ms.prop(el, "fill"), "#000000");
  const item: CanvasItem = {
    id,
    type: "text",
    x: Math.round(placed.box.x),
    y: Math.round(placed.box.y),
    w: Math.max(8, Math.round(placed.box.w)),
    h: Math.max(8, Math.round(placed.box.h)),
    rot: Math.round(placed.rot),
    text: (el.textContent ?? "").trim(),
    grow: "fixed",
    size,
    weight,
    italic: /italic|oblique/.test(ms.prop(el, "font-style") ?? ""),
    align: anchor === "middle" ? "center" : anchor === "end" ? "right" : "left",
    color: colour?.hex ?? "#000000",
  };
  if (family) Object.assign(item, { font: family, fontCss: family });
  return item;
}

/** A standalone SVG of one element: the root's definitions, the element in its place, cut to its outer box. */
function pictureSvg(root: Element, el: Element, m: Matrix, outer: Box): string {
  const doc = root.ownerDocument;
  const svg = doc.createElementNS(SVG_NS, "svg");
  svg.setAttribute("xmlns", SVG_NS);
  svg.setAttribute("viewBox", `${outer.x} ${outer.y} ${outer.w} ${outer.h}`);
  svg.setAttribute("width", String(Math.max(1, Math.round(outer.w))));
  svg.setAttribute("height", String(Math.max(1, Math.round(outer.h))));
  for (const defs of root.querySelectorAll("defs, style")) svg.appendChild(defs.cloneNode(true));
  const g = doc.createElementNS(SVG_NS, "g");
  g.setAttribute("transform", `matrix(${m.join(" ")})`);
  const clone = el.cloneNode(true) as Element;
  clone.removeAttribute("transform");
  g.appendChild(clone);
  svg.appendChild(g);
  return new XMLSerializer().serializeToString(svg);
}

interface Walk {
  root: Element;
  ms: SvgMeasure;
  deps: SvgImportDeps;
  out: CanvasItem[];
  pictures: Promise<void>[];
  problems: string[];
  native: number;
}

function asPicture(w: Walk, el: Element, m: Matrix, box: Box, reason: string): void {
  const outer = outerBox(box, m);
  if (outer.w < 0.5 || outer.h < 0.5) return;
  const tag = tagOf(el);
  const item: CanvasItem = { id: w.deps.newId(), type: "img", x: Math.round(outer.x), y: Math.round(outer.y), w: Math.max(1, Math.round(outer.w)), h: Math.max(1, Math.round(outer.h)), rot: 0, flip: 1, src: "" };
  w.out.push(item);
  const svg = pictureSvg(w.root, el, m, outer);
  w.pictures.push(
    w.deps.picture(svg, item.w as number, item.h as number).then(
      (src) => {
        item.src = src;
        w.problems.push(cvText("svg.as_picture", tag, reason));
      },
      (e: unknown) => {
        w.out.splice(w.out.indexOf(item), 1);
        w.problems.push(cvText("svg.picture_failed", tag, reason, e instanceof Error ? e.message : String(e)));
      },
    ),
  );
}

function visit(w: Walk, el: Element): void {
  const tag = tagOf(el);
  if (SKIPPED.has(tag)) return;
  if (CONTAINERS.has(tag)) {
    for (const child of el.children) visit(w, child);
    return;
  }
  const box = w.ms.bbox(el);
  if (!box || (box.w <= 0 && box.h <= 0)) return;
  const m = w.ms.ctm(el);
  const parts = matrixParts(m);
  const why = pictureReason(el, w.ms);
  if (why) return asPicture(w, el, m, box, why);
  if (PATHS.has(tag)) {
    const style = paints(el, w.ms, parts.sx);
    for (const sub of pathNodes(el)) {
      if (sub.nodes.length < 2) continue;
      const closed = sub.closed;
      const item = normalizePathItem({ id: w.deps.newId(), type: "path", x: 0, y: 0, w: 1, h: 1, rot: 0, nodes: transformNodes(sub.nodes, m), closed, ...style, ...(closed ? {} : { fill: { ...style.fill!, on: false } as Paint }) });
      w.out.push(item);
      w.native++;
    }
    return;
  }
  if (parts.skewed) return asPicture(w, el, m, box, cvText("svg.why_skew"));
  const placed = placedBox(box, m);
  const frame = { x: Math.round(placed.box.x), y: Math.round(placed.box.y), w: Math.max(1, Math.round(placed.box.w)), h: Math.max(1, Math.round(placed.box.h)), rot: Math.round(placed.rot) % 360 };
  if (tag === "rect") {
    const r = Math.max(numAttr(el, "rx"), numAttr(el, "ry"));
    w.out.push({ id: w.deps.newId(), type: "rect", ...frame, radius: Math.round(r * Math.max(parts.sx, parts.sy)), ...paints(el, w.ms, parts.sx) });
  } else if (tag === "circle" || tag === "ellipse") {
    w.out.push({ id: w.deps.newId(), type: "ellipse", ...frame, ...paints(el, w.ms, parts.sx) });
  } else if (tag === "text") {
    w.out.push(textItem(el, w.ms, box, m, w.deps.newId()));
  } else {
    return asPicture(w, el, m, box, cvText("svg.why_tag"));
  }
  w.native++;
}

/** Reads the SVG text into items (in root units, not yet placed on the board); an error text when it fails. */
export async function importSvg(text: string, deps: SvgImportDeps): Promise<SvgImported | { error: string }> {
  const cleaned = parseCleanSvg(text);
  if (!cleaned) return { error: cvText("svg.unparsed") };
  const attached = deps.measure(cleaned.root);
  const w: Walk = { root: cleaned.root, ms: attached.measure, deps, out: [], pictures: [], problems: [], native: 0 };
  try {
    visit(w, cleaned.root);
  } finally {
    attached.done();
  }
  await Promise.all(w.pictures);
  for (const tag of new Set(cleaned.droppedRefs)) w.problems.push(cvText("svg.as_picture", tag, cvText("svg.why_ref")));
  if (!w.out.length) return { error: cvText("svg.empty") };
  return { items: w.out, native: w.native, problems: w.problems };
}

/** The message of a finished import. */
export const importMessage = (r: SvgImported): string =>
  r.problems.length ? cvText("svg.done_problems", r.native, r.problems.length, r.problems[0]) : cvText("svg.done", r.native);

