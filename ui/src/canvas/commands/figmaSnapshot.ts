// The design tool's layer snapshot made into board items, depth first,
// keeping the tree through parentId. SVG the snapshot carries goes through
// the same cleaning as any pasted SVG.
import type { BoardEditor } from "../board/editor";
import { normalizePathItem } from "../geometry/bounds";
import { BLEND_MODES, type CanvasItem, type Effect, type Paint, type StrokeAlign } from "../model/types";
import { cvText } from "../texts";
import { mediaLibraryApi } from "../../core/native/mediaLibrary";
import { toLocalMediaRef } from "../../core/media/refs";
import { parsePathData } from "./svgGeometry";
import { placeNew } from "./place";

type Node = Record<string, unknown>;
const FRAMES = new Set(["FRAME", "COMPONENT", "COMPONENT_SET", "INSTANCE", "SECTION"]);
const GROUPS = new Set(["GROUP", "CANVAS"]);
const VECTORS = new Set(["VECTOR", "LINE", "STAR", "REGULAR_POLYGON", "BOOLEAN_OPERATION"]);
const SCALE_MODES: Record<string, string> = { FILL: "fill", FIT: "fit", CROP: "crop", TILE: "tile" };

export interface SnapshotDeps {
  newId(): string;
  /** Stores a base64 PNG and answers its `src`. */
  savePicture(base64: string): Promise<string>;
}

export interface SnapshotResult {
  items: CanvasItem[];
  layers: number;
  fonts: string[];
  warnings: string[];
}

const num = (v: unknown, d: number): number => (typeof v === "number" && Number.isFinite(v) ? v : d);
const rec = (v: unknown): Node => (v && typeof v === "object" && !Array.isArray(v) ? (v as Node) : {});
const list = (v: unknown): Node[] => (Array.isArray(v) ? v.map(rec) : []);
const hex2 = (c: number): string => Math.round(Math.max(0, Math.min(1, c)) * 255).toString(16).padStart(2, "0").toUpperCase();
const colour = (c: Node): string => `#${hex2(num(c.r, 0))}${hex2(num(c.g, 0))}${hex2(num(c.b, 0))}`;

function blendOf(n: Node, container: boolean, name: string, warnings: string[]): string | undefined {
  const raw = typeof n.blendMode === "string" ? n.blendMode : container ? "PASS_THROUGH" : "NORMAL";
  if (raw === "NORMAL") return undefined;
  if (raw === "PASS_THROUGH") return "passthrough";
  if (raw === "LINEAR_DODGE") return "plus-lighter";
  if (raw === "LINEAR_BURN") return "plus-darker";
  const mode = raw.toLowerCase().replace(/_/g, "-");
  if ((BLEND_MODES as readonly string[]).includes(mode)) return mode;
  warnings.push(cvText("figma.blend", name, raw));
  return undefined;
}

interface Ctx {
  deps: SnapshotDeps;
  images: Node;
  stored: Map<string, Promise<string | null>>;
  warnings: string[];
  fonts: Set<string>;
  out: CanvasItem[];
  layers: number;
}

async function paintOf(ctx: Ctx, paints: Node[], name: string, fill: boolean): Promise<Paint | null> {
  const shown = paints.filter((p) => p.visible !== false);
  if (shown.length > 1 && fill) ctx.warnings.push(cvText("figma.fills", name));
  const p = shown[shown.length - 1];
  if (!p) return null;
  const opacity = num(p.opacity, 1);
  if (p.type === "SOLID") return { on: true, color: colour(rec(p.color)), opacity: Math.round(num(rec(p.color).a, 1) * opacity * 100) / 100 };
  if (typeof p.type === "string" && p.type.startsWith("GRADIENT_")) {
    const handles = list(p.gradientHandlePositions);
    const kind = p.type === "GRADIENT_RADIAL" ? "radial" : p.type === "GRADIENT_ANGULAR" ? "angular" : "linear";
    const stops = list(p.gradientStops).map((s, i) => ({ id: `s${i}`, pos: num(s.position, 0), color: colour(rec(s.color)), opacity: num(rec(s.color).a, 1) }));
    return { on: true, type: "gradient", gradient: { kind, bias: 0.5, x1: num(handles[0]?.x, 0), y1: num(handles[0]?.y, 0.5), x2: num(handles[1]?.x, 1), y2: num(handles[1]?.y, 0.5), stops } };
  }
  if (p.type === "IMAGE") {
    const ref = typeof p.imageRef === "string" ? p.imageRef : "";
    const data = ctx.images[ref];
    if (typeof data !== "string") {
      ctx.warnings.push(cvText("figma.picture_missing", name));
      return null;
    }
    if (!ctx.stored.has(ref)) ctx.stored.set(ref, ctx.deps.savePicture(data).catch(() => null));
    const src = await ctx.stored.get(ref)!;
    if (!src) {
      ctx.warnings.push(cvText("figma.picture_missing", name));
      return null;
    }
    return { on: true, type: "picture", src, opacity, mode: (SCALE_MODES[String(p.scaleMode)] ?? "fill") as "fill" };
  }
  return null;
}

function effectsOf(n: Node, name: string, warnings: string[]): Effect[] {
  const out: Effect[] = [];
  for (const e of list(n.effects)) {
    if (e.visible === false) continue;
    const c = rec(e.color);
    const off = rec(e.offset);
    if (e.type === "DROP_SHADOW" || e.type === "INNER_SHADOW")
      out.push({ type: e.type === "DROP_SHADOW" ? "shadow" : "innerShadow", on: true, x: num(off.x, 0), y: num(off.y, 0), blur: num(e.radius, 0), color: colour(c), opacity: num(c.a, 1) });
    else if (e.type === "LAYER_BLUR" || e.type === "BACKGROUND_BLUR") {
      if (e.type === "BACKGROUND_BLUR") warnings.push(cvText("figma.bg_blur", name));
      out.push({ type: "blur", on: true, radius: num(e.radius, 0), clip: true });
    }
  }
  return out;
}

async function convert(ctx: Ctx, n: Node, parentId: string | null): Promise<string[]> {
  const type = String(n.type ?? "");
  const name = typeof n.name === "string" && n.name ? n.name : type;
  const bb = rec(n.absoluteBoundingBox);
  const size = rec(n.size);
  const w = num(size.x, num(bb.width, 0));
  const h = num(size.y, num(bb.height, 0));
  const cx = num(bb.x, 0) + num(bb.width, w) / 2;
  const cy = num(bb.y, 0) + num(bb.height, h) / 2;
  const t = Array.isArray(n.relativeTransform) ? (n.relativeTransform as number[][]) : null;
  let rot = t ? (Math.atan2(num(t[1]?.[0], 0), num(t[0]?.[0], 1)) * 180) / Math.PI : 0;
  if (Math.abs(rot) < 0.01) rot = 0;
  const container = FRAMES.has(type) || GROUPS.has(type);
  const base: CanvasItem = { id: "", type: "rect", name, x: Math.round(cx - w / 2), y: Math.round(cy - h / 2), w: Math.max(1, Math.round(w)), h: Math.max(1, Math.round(h)), rot: Math.round(rot * 100) / 100, parentId };
  if (n.visible === false) base.hidden = true;
  if (n.opacity !== undefined) base.opacity = Math.max(0, Math.min(1, num(n.opacity, 1)));
  const blend = blendOf(n, container, name, ctx.warnings);
  if (blend) base.blend = blend;
  const fx = effectsOf(n, name, ctx.warnings);
  if (fx.length) base.effects = fx;
  const fill = await paintOf(ctx, list(n.fills), name, true);
  const strokePaint = await paintOf(ctx, list(n.strokes), name, false);
  const align = String(n.strokeAlign ?? "CENTER").toLowerCase();
  const style: { fill: Paint; stroke: Paint } = {
    fill: fill ?? { on: false, color: "#000000", opacity: 1 },
    stroke: strokePaint
      ? ({ ...strokePaint, width: num(n.strokeWeight, 1), align: (align === "inside" || align === "outside" ? align : "center") as StrokeAlign } as Paint)
      : { on: false, color: "#000000", opacity: 1, width: 1 },
  };
  const made: CanvasItem[] = [];
  if (FRAMES.has(type)) made.push({ ...base, id: ctx.deps.newId(), type: "frame", ...style, radius: Math.round(num(n.cornerRadius, 0)) });
  else if (GROUPS.has(type)) made.push({ ...base, id: ctx.deps.newId(), type: "group" });
  else if (type === "RECTANGLE") made.push({ ...base, id: ctx.deps.newId(), type: "rect", ...style, radius: Math.round(num(n.cornerRadius, 0)) });
  else if (type === "ELLIPSE") made.push({ ...base, id: ctx.deps.newId(), type: "ellipse", ...style });
  else if (type === "TEXT") {
    const st = rec(n.style);
    const fsize = num(st.fontSize ?? n.fontSize, 14);
    const lhPx = num(st.lineHeightPx, NaN);
    const lhPct = num(st.lineHeightPercentFontSize, NaN);
    const family = String(st.fontFamily ?? n.fontName ?? "");
    if (family) ctx.fonts.add(family);
    const align: Record<string, string> = { LEFT: "left", CENTER: "center", RIGHT: "right", JUSTIFIED: "justify" };
    const valign: Record<string, string> = { TOP: "top", CENTER: "middle", BOTTOM: "bottom" };
    const item: CanvasItem = {
      ...base,
      id: ctx.deps.newId(),
      type: "text",
      text: String(n.characters ?? ""),
      size: fsize,
      weight: num(st.fontWeight, 400),
      italic: st.italic === true,
      align: align[String(st.textAlignHorizontal)] ?? "left",
      valign: valign[String(st.textAlignVertical)] ?? "top",
      grow: "fixed",
      color: fill && "color" in fill ? (fill.color as string) : "#000000",
    };
    if (Number.isFinite(lhPx)) item.lh = Math.round((lhPx / fsize) * 100) / 100;
    else if (Number.isFinite(lhPct)) item.lh = Math.round(lhPct) / 100;
    if (st.letterSpacing !== undefined) item.ls = num(st.letterSpacing, 0);
    const tcase: Record<string, string> = { UPPER: "upper", LOWER: "lower", TITLE: "title" };
    if (tcase[String(st.textCase)]) item.tcase = tcase[String(st.textCase)];
    if (family) Object.assign(item, { font: family, fontCss: family });
    made.push(item);
  } else if (VECTORS.has(type)) {
    const geometry = list(n.fillGeometry).length ? list(n.fillGeometry) : list(n.strokeGeometry);
    const left = num(bb.x, 0);
    const top = num(bb.y, 0);
    for (const g of geometry)
      for (const sub of parsePathData(String(g.path ?? ""))) {
        if (sub.nodes.length < 2) continue;
        const nodes = sub.nodes.map((p) => ({ ...p, x: p.x + left, y: p.y + top }));
        made.push(normalizePathItem({ ...base, id: ctx.deps.newId(), type: "path", x: 0, y: 0, nodes, closed: sub.closed, ...style }));
      }
    if (!made.length) ctx.warnings.push(cvText("figma.empty_path", name));
  } else {
    ctx.warnings.push(cvText("figma.type", name, type));
    return [];
  }
  ctx.layers++;
  ctx.out.push(...made);
  if (container && made[0]) await children(ctx, list(n.children), made[0].id);
  return made.map((m) => m.id);
}

async function children(ctx: Ctx, kids: Node[], parentId: string | null): Promise<void> {
  let mask: CanvasItem | null = null;
  for (const kid of kids) {
    const ids = await convert(ctx, kid, parentId);
    if (kid.isMask === true) {
      mask = ctx.out.find((i) => i.id === ids[0]) ?? null;
      if (!mask) ctx.warnings.push(cvText("figma.mask", String(kid.name ?? kid.type)));
      else Object.assign(mask, { mask: true, maskIds: [] });
      continue;
    }
    if (mask) for (const id of ids) Object.assign(ctx.out.find((i) => i.id === id)!, { maskIds: [mask.id] });
  }
}

/** Converts the snapshot into items (in the design tool's units) and what the message tells. */
export async function convertSnapshot(snapshot: { nodes: unknown[]; images?: unknown; notes?: unknown }, deps: SnapshotDeps): Promise<SnapshotResult> {
  const ctx: Ctx = { deps, images: rec(snapshot.images), stored: new Map(), warnings: [], fonts: new Set(), out: [], layers: 0 };
  if (Array.isArray(snapshot.notes)) for (const note of snapshot.notes) if (typeof note === "string") ctx.warnings.push(note);
  await children(ctx, list(snapshot.nodes), null);
  // Each mask goes directly above the last item it cuts.
  for (const mask of ctx.out.filter((i) => i.mask === true)) {
    const users = ctx.out.filter((i) => Array.isArray(i.maskIds) && i.maskIds.includes(mask.id));
    const last = users[users.length - 1];
    if (!last) continue;
    ctx.out.splice(ctx.out.indexOf(mask), 1);
    ctx.out.splice(ctx.out.indexOf(last) + 1, 0, mask);
  }
  return { items: ctx.out, layers: ctx.layers, fonts: [...ctx.fonts], warnings: ctx.warnings };
}

export const snapshotMessage = (r: SnapshotResult): string =>
  [cvText("figma.layers", r.layers), r.fonts.length ? cvText("figma.fonts", r.fonts.join(", ")) : "", r.warnings.length ? cvText("figma.warnings", r.warnings.length, r.warnings[0]) : ""].filter(Boolean).join(" · ");

export async function importSnapshot(ed: BoardEditor, snapshot: { nodes: unknown[] }): Promise<void> {
  try {
    const r = await convertSnapshot(snapshot, { newId: ed.newId, savePicture: async (b64) => toLocalMediaRef(await mediaLibraryApi.saveMedia(b64, "png")) });
    if (!r.items.length) return ed.warn(cvText("figma.failed", cvText("figma.nothing")));
    if (placeNew(ed, r.items)) ed.warn(snapshotMessage(r));
  } catch (e) {
    ed.warn(cvText("figma.failed", e instanceof Error ? e.message : String(e)));
  }
}
