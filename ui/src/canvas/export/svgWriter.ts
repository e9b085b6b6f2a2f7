// An item written as SVG from the document model. Everything in the file is
// text this code writes: names, texts and colours are escaped, pictures go
// in as data of their bytes, and no attribute of an imported file is copied.
import { itemBounds } from "../model/tree";
import { effectiveFill, effectiveRadius, effectiveStroke, itemBox, num, opacityOf, paintOn, rotationOf, text } from "../model/readers";
import type { Box, CanvasItem, Paint } from "../model/types";
import { shapePathData } from "../geometry/shapes";
import { pictureOf } from "../effects/picture";
import { colour, Defs, esc, fmt, SAFE_DATA, wrapped } from "./svgParts";
import { effectFilters, gradeFilter } from "./svgEffects";
import { withMaskItems, withVectorMasks } from "./svgMasks";
import { pathData } from "../geometry/pathData";
import { readNodes } from "../geometry/nodes";
import { pictureWindow } from "./pictureFit";

export interface SvgWriteDeps {
  /** The picture of a `src` as a data URL of its bytes; null when it cannot be read. */
  pictureData(src: string): Promise<string | null>;
  /** The alpha picture of an item's vector masks at its size, as PNG data; without it such masks are not written. */
  maskPicture?: (item: CanvasItem) => Promise<string | null>;
}

interface Ctx {
  items: readonly CanvasItem[];
  defs: Defs;
  deps: SvgWriteDeps;
}

function paintAttrs(paint: Paint, kind: "fill" | "stroke", ctx: Ctx, box: { w: number; h: number }): string {
  if (!paintOn(paint)) return `${kind}="none"`;
  if (paint.type === "gradient") {
    const g = paint.gradient;
    const stops = (Array.isArray(g.stops) ? g.stops : [])
      .map((s) => `<stop offset="${fmt(num(s.pos, 0))}" stop-color="${colour(s.color, "#000000")}" stop-opacity="${fmt(num(s.opacity, 1))}"/>`)
      .join("");
    const id =
      g.kind === "radial"
        ? ctx.defs.add("grad", (id) => `<radialGradient id="${id}" cx="${fmt(num(g.x1, 0.5))}" cy="${fmt(num(g.y1, 0.5))}" r="${fmt(Math.hypot(num(g.x2, 1) - num(g.x1, 0.5), num(g.y2, 0.5) - num(g.y1, 0.5)))}">${stops}</radialGradient>`)
        : ctx.defs.add("grad", (id) => `<linearGradient id="${id}" x1="${fmt(num(g.x1, 0))}" y1="${fmt(num(g.y1, 0.5))}" x2="${fmt(num(g.x2, 1))}" y2="${fmt(num(g.y2, 0.5))}">${stops}</linearGradient>`);
    void box;
    return `${kind}="url(#${id})"`;
  }
  if (paint.type === "picture") return `${kind}="none"`;
  const solid = paint as { color?: unknown; opacity?: unknown };
  const op = num(solid.opacity, 1);
  return `${kind}="${colour(solid.color, "#000000")}"${op < 1 ? ` ${kind}-opacity="${fmt(op)}"` : ""}`;
}

function strokeAttrs(item: CanvasItem, ctx: Ctx, box: Box): string {
  const s = effectiveStroke(item);
  if (!paintOn(s)) return `stroke="none"`;
  const width = num((s as { width?: unknown }).width, 1);
  return `${paintAttrs(s, "stroke", ctx, box)} stroke-width="${fmt(width)}" stroke-linejoin="round" stroke-linecap="round"`;
}

const children = (item: CanvasItem, items: readonly CanvasItem[]) => items.filter((i) => (i.parentId ?? null) === item.id);

async function body(item: CanvasItem, ctx: Ctx): Promise<string> {
  const b = itemBox(item);
  const fill = effectiveFill(item);
  switch (item.type) {
    case "group":
      return (await Promise.all(children(item, ctx.items).map((c) => writeItem(c, ctx)))).join("");
    case "frame": {
      const r = effectiveRadius(item);
      const clip = ctx.defs.add("clip", (id) => `<clipPath id="${id}"><rect x="${fmt(b.x)}" y="${fmt(b.y)}" width="${fmt(b.w)}" height="${fmt(b.h)}" rx="${fmt(r)}"/></clipPath>`);
      const bg = paintOn(fill) && fill.type !== "picture" ? `<rect x="${fmt(b.x)}" y="${fmt(b.y)}" width="${fmt(b.w)}" height="${fmt(b.h)}" rx="${fmt(r)}" ${paintAttrs(fill, "fill", ctx, b)}/>` : "";
      const pic = paintOn(fill) && fill.type === "picture" ? await pictureTag(fill.src, b, ctx, num(fill.opacity, 1)) : "";
      const inner = (await Promise.all(children(item, ctx.items).map((c) => writeItem(c, ctx)))).join("");
      return `<g clip-path="url(#${clip})">${bg}${pic}${inner}</g>`;
    }
    // Rectangles and ellipses keep their own elements, so that the file reads back as the same shapes.
    case "rect":
      return `<rect x="${fmt(b.x)}" y="${fmt(b.y)}" width="${fmt(b.w)}" height="${fmt(b.h)}"${effectiveRadius(item) > 0 ? ` rx="${fmt(effectiveRadius(item))}"` : ""} ${paintAttrs(fill, "fill", ctx, b)} ${strokeAttrs(item, ctx, b)}/>`;
    case "ellipse":
      return `<ellipse cx="${fmt(b.x + b.w / 2)}" cy="${fmt(b.y + b.h / 2)}" rx="${fmt(b.w / 2)}" ry="${fmt(b.h / 2)}" ${paintAttrs(fill, "fill", ctx, b)} ${strokeAttrs(item, ctx, b)}/>`;
    case "line":
    case "arrow":
    case "polygon":
    case "star":
    case "path": {
      const d = item.type === "path" ? pathData(readNodes(item.nodes), item.closed === true) : shapePathData(item);
      const open = item.type === "line" || item.type === "arrow" || (item.type === "path" && item.closed !== true);
      return `<path transform="translate(${fmt(b.x)} ${fmt(b.y)})" d="${esc(d)}" ${open ? 'fill="none"' : paintAttrs(fill, "fill", ctx, b)} ${strokeAttrs(item, ctx, b)}/>`;
    }
    case "stroke": {
      const pts = Array.isArray(item.points) ? (item.points as unknown[]) : [];
      const list = pts
        .map((p) => (Array.isArray(p) ? p : [(p as { x?: unknown }).x, (p as { y?: unknown }).y]))
        .map(([x, y]) => `${fmt(num(x, 0) + num(item.x, 0))},${fmt(num(y, 0) + num(item.y, 0))}`)
        .join(" ");
      return `<polyline points="${list}" fill="none" stroke="${colour(item.color, "#000")}" stroke-width="${fmt(num(item.w, 2.5))}" stroke-linecap="round" stroke-linejoin="round"/>`;
    }
    case "sticker": {
      const h = num(item.h, 140);
      return `<rect x="${fmt(b.x)}" y="${fmt(b.y)}" width="${fmt(b.w)}" height="${fmt(h)}" rx="10" fill="${colour(item.color, "#F2E5B0")}"/>${textTag(item, { x: b.x + 12, y: b.y + 12, w: b.w - 24, h: h - 24 }, "#000000")}`;
    }
    case "text":
      return textTag(item, b, colour(item.color, "#000000"));
    case "img":
      return pictureItem(item, b, ctx);
    case "paint":
      return pictureTag(text(item.src), b, ctx, 1, num(item.flip, 1) < 0);
    default:
      return `<rect x="${fmt(b.x)}" y="${fmt(b.y)}" width="${fmt(b.w)}" height="${fmt(b.h)}" rx="8" fill="#1c1a16" stroke="#3a362c"/><text x="${fmt(b.x + 10)}" y="${fmt(b.y + 20)}" font-family="sans-serif" font-size="11" fill="#9a9488">${esc(text(item.name) || item.type)}</text>`;
  }
}

function textTag(item: CanvasItem, b: Box, fill: string): string {
  const size = num(item.size, 16);
  const lh = num(item.lh, 1.25) * size;
  const tcase = text(item.tcase ?? item.case);
  let t = text(item.text);
  if (tcase === "upper") t = t.toUpperCase();
  else if (tcase === "lower") t = t.toLowerCase();
  else if (tcase === "title") t = t.replace(/(^|\s)(\S)/g, (_m, s: string, c: string) => s + c.toUpperCase());
  const align = text(item.align);
  const anchor = align === "center" ? "middle" : align === "right" ? "end" : "start";
  const x = align === "center" ? b.x + b.w / 2 : align === "right" ? b.x + b.w : b.x;
  const family = text(item.fontCss) || text(item.font) || "sans-serif";
  const lines = t.split(/\r?\n/).map((line, i) => `<tspan x="${fmt(x)}" y="${fmt(b.y + size * 0.9 + i * lh)}">${esc(line)}</tspan>`);
  return `<text font-family="${esc(family)}" font-size="${fmt(size)}" font-weight="${fmt(num(item.weight, 400))}"${item.italic === true ? ' font-style="italic"' : ""} text-anchor="${anchor}" fill="${fill}" xml:space="preserve">${lines.join("")}</text>`;
}

async function pictureTag(src: string, b: Box, ctx: Ctx, opacity = 1, flip = false): Promise<string> {
  const data = src ? await ctx.deps.pictureData(src).catch(() => null) : null;
  if (!data || !SAFE_DATA.test(data)) return "";
  const mirror = flip ? ` transform="translate(${fmt(2 * b.x + b.w)} 0) scale(-1 1)"` : "";
  return `<image x="${fmt(b.x)}" y="${fmt(b.y)}" width="${fmt(b.w)}" height="${fmt(b.h)}" preserveAspectRatio="none" href="${data}"${opacity < 1 ? ` opacity="${fmt(opacity)}"` : ""}${mirror}/>`;
}

/** A picture item: its shown picture (an effect's result included) in its crop window or fit mode, inside its rounded box. */
async function pictureItem(item: CanvasItem, b: Box, ctx: Ctx): Promise<string> {
  if (item.fillType === "solid" || item.fillType === "gradient") {
    const paint = item.fillType === "solid" ? { on: true, color: text(item.fillColor) || "#D8D8D8", opacity: num(item.fillOpacity, 1) } : { on: true, type: "gradient" as const, gradient: item.fillGradient as never };
    return `<rect x="${fmt(b.x)}" y="${fmt(b.y)}" width="${fmt(b.w)}" height="${fmt(b.h)}" rx="${fmt(num(item.radius, 0))}" ${paintAttrs(paint as Paint, "fill", ctx, b)}/>`;
  }
  const src = pictureOf(item) ?? "";
  const data = src ? await ctx.deps.pictureData(src).catch(() => null) : null;
  if (!data || !SAFE_DATA.test(data)) return "";
  const { at, fit, radius: r, clipped } = pictureWindow(item, b);
  const aspect = fit === "slice" ? "xMidYMid slice" : fit === "meet" ? "xMidYMid meet" : "none";
  const mirror = num(item.flip, 1) < 0 ? ` transform="translate(${fmt(2 * b.x + b.w)} 0) scale(-1 1)"` : "";
  const image = `<image x="${fmt(at.x)}" y="${fmt(at.y)}" width="${fmt(at.w)}" height="${fmt(at.h)}" preserveAspectRatio="${aspect}" href="${data}"${mirror}/>`;
  if (!clipped) return image;
  const clip = ctx.defs.add("clip", (id) => `<clipPath id="${id}"><rect x="${fmt(b.x)}" y="${fmt(b.y)}" width="${fmt(b.w)}" height="${fmt(b.h)}" rx="${fmt(r)}"/></clipPath>`);
  return wrapped("clip-path", clip, image);
}

const GRADED = new Set(["img", "group", "frame"]);

/**
 * The item wrapped from the inside out: its colour correction, its effects
 * in list order, its own vector masks, then its transform and opacity, and
 * outermost the mask items that cut it (those lie in board coordinates).
 */
async function writeItem(item: CanvasItem, ctx: Ctx): Promise<string> {
  if (item.hidden === true || item.mask === true || item.type === "adjust") return "";
  let out = await body(item, ctx);
  if (!out) return "";
  const b = item.type === "group" ? itemBounds(item, ctx.items) : itemBox(item);
  const grade = GRADED.has(item.type) ? gradeFilter(item, ctx.defs) : null;
  if (grade) out = wrapped("filter", grade, out);
  for (const fx of effectFilters(item, ctx.defs, b)) out = wrapped("filter", fx, out);
  out = await withVectorMasks(item, ctx.defs, out, ctx.deps.maskPicture);
  const rot = item.type === "group" ? 0 : rotationOf(item);
  const attrs: string[] = [`data-name="${esc(text(item.name))}"`];
  if (rot) attrs.push(`transform="rotate(${fmt(rot)} ${fmt(b.x + b.w / 2)} ${fmt(b.y + b.h / 2)})"`);
  const op = opacityOf(item);
  if (op < 1) attrs.push(`opacity="${fmt(op)}"`);
  return withMaskItems(item, ctx.items, ctx.defs, `<g ${attrs.join(" ")}>${out}</g>`);
}

/** The SVG file of one item: its rounded bounds as size and view box. */
export async function itemSvg(item: CanvasItem, items: readonly CanvasItem[], deps: SvgWriteDeps): Promise<string> {
  return itemsSvg([item], items, itemBounds(item, items), deps);
}

/** The SVG file of several items in list order, over the given area of the board. */
export async function itemsSvg(roots: readonly CanvasItem[], items: readonly CanvasItem[], box: Box, deps: SvgWriteDeps): Promise<string> {
  const ctx: Ctx = { items, defs: new Defs(), deps };
  const content: string[] = [];
  for (const item of roots) content.push(await writeItem(item, ctx));
  const w = Math.max(1, Math.round(box.w));
  const h = Math.max(1, Math.round(box.h));
  const defs = ctx.defs.parts.length ? `<defs>${ctx.defs.parts.join("")}</defs>` : "";
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="${fmt(box.x)} ${fmt(box.y)} ${fmt(box.w)} ${fmt(box.h)}">${defs}${content.join("")}</svg>`;
}
