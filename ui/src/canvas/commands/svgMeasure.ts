// Measuring an imported SVG. In the page the cleaned tree is attached inside
// a hidden holder so the web view gives boxes and matrices; read from the
// attributes alone it answers the same for the plain shapes (used where no
// layout runs).
import type { Box } from "../model/types";
import { IDENTITY, multiply, parsePathData, parsePoints, parseTransform, type Matrix } from "./svgGeometry";
import type { SvgImportDeps, SvgMeasure } from "./svgImport";

const INHERITED = new Set(["fill", "stroke", "stroke-width", "fill-opacity", "stroke-opacity", "font-size", "font-family", "font-weight", "font-style", "text-anchor"]);

const n = (el: Element, name: string): number => {
  const v = parseFloat(el.getAttribute(name) ?? "");
  return Number.isFinite(v) ? v : 0;
};

function styleValue(el: Element, name: string): string | null {
  const style = el.getAttribute("style");
  if (!style) return null;
  for (const part of style.split(";")) {
    const at = part.indexOf(":");
    if (at > 0 && part.slice(0, at).trim().toLowerCase() === name) return part.slice(at + 1).trim();
  }
  return null;
}

/** A presentation property from the element's style and attributes, then its ancestors' for inherited ones. */
export function attrProp(el: Element, name: string): string | null {
  for (let at: Element | null = el; at; at = at.parentElement) {
    const v = styleValue(at, name) ?? at.getAttribute(name);
    if (v !== null && v !== "inherit") return v;
    if (!INHERITED.has(name)) return null;
  }
  return null;
}

const boxOfPoints = (pts: { x: number; y: number }[]): Box | null => {
  if (!pts.length) return null;
  const xs = pts.map((p) => p.x);
  const ys = pts.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
};

function attrBBox(el: Element): Box | null {
  const tag = el.localName.toLowerCase();
  switch (tag) {
    case "rect":
    case "image":
    case "use":
    case "foreignobject":
      return { x: n(el, "x"), y: n(el, "y"), w: n(el, "width"), h: n(el, "height") };
    case "circle":
      return { x: n(el, "cx") - n(el, "r"), y: n(el, "cy") - n(el, "r"), w: 2 * n(el, "r"), h: 2 * n(el, "r") };
    case "ellipse":
      return { x: n(el, "cx") - n(el, "rx"), y: n(el, "cy") - n(el, "ry"), w: 2 * n(el, "rx"), h: 2 * n(el, "ry") };
    case "line":
      return boxOfPoints([
        { x: n(el, "x1"), y: n(el, "y1") },
        { x: n(el, "x2"), y: n(el, "y2") },
      ]);
    case "polyline":
    case "polygon":
      return boxOfPoints(parsePoints(el.getAttribute("points")));
    case "path":
      return boxOfPoints(parsePathData(el.getAttribute("d") ?? "").flatMap((s) => s.nodes));
    case "text": {
      const size = parseFloat(attrProp(el, "font-size") ?? "14") || 14;
      const len = (el.textContent ?? "").trim().length;
      return { x: n(el, "x"), y: n(el, "y") - size, w: len * size * 0.6, h: size * 1.2 };
    }
    default:
      return { x: n(el, "x"), y: n(el, "y"), w: n(el, "width"), h: n(el, "height") };
  }
}

function attrCtm(el: Element, root: Element): Matrix {
  const chain: Element[] = [];
  for (let at: Element | null = el; at && at !== root; at = at.parentElement) chain.unshift(at);
  return chain.reduce((m, at) => multiply(m, parseTransform(at.getAttribute("transform"))), IDENTITY);
}

export const attributeMeasure = (root: Element): SvgMeasure => ({ bbox: attrBBox, ctm: (el) => attrCtm(el, root), prop: attrProp });

type Measurable = Element & { getBBox?: () => DOMRect; getCTM?: () => DOMMatrix | null };

/** Attaches the cleaned tree invisibly to the page and measures it there. */
export const pageMeasure: SvgImportDeps["measure"] = (root) => {
  const holder = document.createElement("div");
  holder.setAttribute("aria-hidden", "true");
  holder.style.cssText = "position:fixed;left:-100000px;top:0;width:0;height:0;overflow:hidden;visibility:hidden;pointer-events:none";
  const own = document.importNode(root, true);
  holder.appendChild(own);
  document.body.appendChild(holder);
  // The walk reads the original tree; its twin in the page is found by position.
  const twin = (el: Element): Measurable | null => {
    const path: number[] = [];
    for (let at: Element | null = el; at && at !== root; at = at.parentElement) path.unshift(Array.prototype.indexOf.call(at.parentElement?.children ?? [], at));
    let cur: Element | undefined = own;
    for (const i of path) cur = cur?.children[i];
    return (cur as Measurable | undefined) ?? null;
  };
  const fallback = attributeMeasure(root);
  const measure: SvgMeasure = {
    bbox: (el) => {
      const t = twin(el);
      try {
        const b = t?.getBBox?.();
        if (b) return { x: b.x, y: b.y, w: b.width, h: b.height };
      } catch {
        // Not drawn (display none): no box.
        return null;
      }
      return fallback.bbox(el);
    },
    ctm: (el) => {
      const m = twin(el)?.getCTM?.();
      return m ? [m.a, m.b, m.c, m.d, m.e, m.f] : fallback.ctm(el);
    },
    prop: (el, name) => {
      const own = attrProp(el, name);
      if (own !== null || (name !== "fill" && name !== "stroke")) return own;
      const t = twin(el);
      return t ? getComputedStyle(t).getPropertyValue(name) || null : null;
    },
  };
  return { measure, done: () => holder.remove() };
};
