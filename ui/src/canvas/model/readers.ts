// What readers of a stored item assume where a field is absent: its box,
// its effective fill and stroke, its corner radius, blend mode, display
// name, and the sizes and styles new items are placed with.
import { cvText } from "../texts";
import {
  BLEND_MODES,
  type BlendMode,
  type Box,
  type CanvasItem,
  type Gradient,
  type GradientKind,
  type Paint,
  type PictureMode,
  type PicturePaint,
  type SolidPaint,
  type StrokeAlign,
} from "./types";

export const ACCENT = "#F2A33C";
export const DEFAULT_HEIGHT = 60;

export const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
export const text = (v: unknown): string => (typeof v === "string" ? v : "");
export const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** The item's own box; an item without `h` counts as 60 high. */
export function itemBox(item: CanvasItem): Box {
  return { x: num(item.x, 0), y: num(item.y, 0), w: num(item.w, 0), h: num(item.h, DEFAULT_HEIGHT) };
}

const FILLED = new Set(["frame", "rect", "ellipse", "polygon", "star", "path", "text", "sticker", "img"]);
const STROKED = new Set(["frame", "rect", "ellipse", "line", "arrow", "polygon", "star", "path", "stroke", "text", "sticker", "img", "localvideo", "video", "audio", "doc"]);
const BLENDED = new Set(["frame", "group", "rect", "ellipse", "line", "arrow", "polygon", "star", "path", "stroke", "text", "sticker", "img", "paint"]);
const ROUNDED = new Set(["rect", "frame", "img", "polygon"]);
export const takesRadius = (type: string): boolean => ROUNDED.has(type);

export const takesFill = (type: string): boolean => FILLED.has(type);
export const takesBlend = (type: string): boolean => BLENDED.has(type);
export const takesStroke = (type: string): boolean => STROKED.has(type);
export const paintOn = (paint: Paint | null | undefined): boolean => !!paint && paint.on !== false;

/** The fill a reader draws: the stored one, or the kind's default. */
export function effectiveFill(item: CanvasItem): Paint {
  if (item.fill && typeof item.fill === "object") return item.fill;
  if (item.type === "text" || item.type === "sticker") return { on: true, color: text(item.color), opacity: 1 };
  return { on: false, color: ACCENT, opacity: 1 };
}

/** The stroke a reader draws: the stored one, or the kind's default. */
export function effectiveStroke(item: CanvasItem): SolidPaint | Paint {
  if (item.stroke && typeof item.stroke === "object") return item.stroke;
  if (item.type === "stroke") return { on: true, color: text(item.color), opacity: 1, width: num(item.w, 2.5) };
  return { on: false, color: ACCENT, opacity: 1, width: 2 };
}

/** "inside" and "outside" only on closed outlines; anything else is drawn centred. */
export function strokeAlign(paint: Paint, closed: boolean): StrokeAlign {
  const align = (paint as SolidPaint).align;
  return closed && (align === "inside" || align === "outside") ? align : "center";
}

/** The stored radius rounded and clamped to half the shorter side; 0 where radii do not apply. */
export function effectiveRadius(item: CanvasItem): number {
  if (!ROUNDED.has(item.type) || typeof item.w !== "number" || typeof item.h !== "number") return 0;
  const max = Math.floor(Math.min(item.w, item.h) / 2);
  return clamp(Math.round(num(item.radius, 0)), 0, Math.max(0, max));
}

export function blendOf(item: CanvasItem): BlendMode {
  return (BLEND_MODES as readonly string[]).includes(item.blend as string) ? (item.blend as BlendMode) : "normal";
}

/** Whether the item is blended with what lies below by a mode of its own. */
export const ownBlend = (item: CanvasItem): boolean => BLENDED.has(item.type) && !["normal", "passthrough"].includes(blendOf(item));

export const opacityOf = (item: CanvasItem): number => clamp(num(item.opacity, 1), 0, 1);
export const rotationOf = (item: CanvasItem): number => num(item.rot, 0);

const PICTURE_MODES: readonly PictureMode[] = ["fill", "fit", "crop", "tile"];
export const pictureMode = (paint: PicturePaint): PictureMode => (PICTURE_MODES.includes(paint.mode as PictureMode) ? (paint.mode as PictureMode) : "fill");
export const pictureScale = (paint: PicturePaint): number => clamp(num(paint.scale, 1), 1, 6);

let stopCounter = 0;

/** A stop id: "gs", the time and a counter, in base 36. */
export function stopId(now: number = Date.now()): string {
  stopCounter = (stopCounter + 1) % 1679616;
  return `gs${now.toString(36)}${stopCounter.toString(36)}`;
}

/** A new gradient of two accent stops, opaque to clear. */
export function newGradient(kind: GradientKind, now: number = Date.now()): Gradient {
  const radial = kind === "radial";
  return {
    kind,
    bias: 0.5,
    x1: radial ? 0.5 : 0,
    y1: 0.5,
    x2: 1,
    y2: 0.5,
    stops: [
      { id: stopId(now), pos: 0, color: ACCENT, opacity: 1 },
      { id: stopId(now), pos: 1, color: ACCENT, opacity: 0 },
    ],
  };
}

/** A gradient's stops in the order they are drawn. */
export const sortedStops = (g: Gradient): Gradient["stops"] => [...(Array.isArray(g.stops) ? g.stops : [])].sort((a, b) => num(a.pos, 0) - num(b.pos, 0));

/** Where an inner stop may be dragged: at least 0.01 from each neighbour. */
export function stopRange(g: Gradient, id: string): { min: number; max: number } | null {
  const stops = sortedStops(g);
  const i = stops.findIndex((s) => s.id === id);
  if (i <= 0 || i >= stops.length - 1) return null;
  return { min: num(stops[i - 1]!.pos, 0) + 0.01, max: num(stops[i + 1]!.pos, 1) - 0.01 };
}

const GEN_KINDS = ["prompt", "enhance", "model", "upscale", "skill", "doc", "worldlabs", "elements"];
export const genKindOf = (item: CanvasItem): string => (GEN_KINDS.includes(item.kind as string) ? (item.kind as string) : "prompt");
export const genZoom = (item: CanvasItem): number => clamp(num(item.k, 1), 0.15, 8);

export const CARD_W = 230;
export const MAX_CARD_W = 4000;

/** A node card's width kept within what its zoom allows: round(230 × k)..4000. */
export const cardWidth = (w: number, k: number): number => Math.round(clamp(w, Math.round(CARD_W * k), MAX_CARD_W));

export const kindLabel = (type: string): string => cvText(`kind.${type}`);

const NAME_CUT = 32;

/** The name shown for an item: its own, else a node's kind, a text's first line, or its kind. */
export function displayName(item: CanvasItem): string {
  const own = text(item.name);
  if (own !== "") return own;
  if (item.type === "gen") return cvText(`node.kind.${genKindOf(item)}`);
  if (item.type === "text" || item.type === "sticker") {
    const line = text(item.text).split(/\r?\n/)[0]!.trim();
    if (line !== "") return [...line].length > NAME_CUT ? `${[...line].slice(0, NAME_CUT).join("")}…` : line;
  }
  return kindLabel(item.type);
}

/** Sizes items are placed with. */
export const PLACED = {
  sticker: { w: 180, h: 140 },
  video: { w: 300, h: 210 },
  localvideo: { w: 320, h: 180 },
  audio: { w: 300, h: 86 },
  board: { w: 480, h: 340 },
} as const;
/** The player's bar under a local video. */
export const VIDEO_BAR = 34;
export const MIN_SIZE = { frame: { w: 40, h: 40 }, sticker: { w: 0, h: 80 }, board: { w: 0, h: 120 } } as const;

export const STICKER_COLORS = ["#F2C14E", "#7FD1B9", "#9AA9E8", "#E89AB8", "#E8A87C", "#B8E88A"] as const;

/** The box of a local video placed at its own size, under its player's bar. */
export function localVideoSize(w: number | null, h: number | null): { w: number; h: number } {
  if (!w || !h || !(w > 0) || !(h > 0)) return { w: PLACED.localvideo.w, h: PLACED.localvideo.h + VIDEO_BAR };
  return { w: Math.round(w), h: Math.round(h) + VIDEO_BAR };
}

/** A new note at the given corner, in one of the note colours. */
export function newSticker(id: string, x: number, y: number, random: () => number = Math.random): CanvasItem {
  const color = STICKER_COLORS[Math.floor(random() * STICKER_COLORS.length) % STICKER_COLORS.length]!;
  return { id, type: "sticker", x: Math.round(x), y: Math.round(y), w: PLACED.sticker.w, h: PLACED.sticker.h, text: cvText("sticker_text"), color };
}

/** Fill and stroke of a frame drawn with the tool or made around a selection; `filled` false for a picture's frame. */
export function frameStyle(filled = true): { fill: SolidPaint; stroke: SolidPaint } {
  return {
    fill: { on: filled, color: "#F2F0EB", opacity: 1 },
    stroke: { on: false, color: "#7A8FD4", opacity: 1, width: 1.5 },
  };
}
