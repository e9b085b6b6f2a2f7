// The stored board: one JSON text per canvas page. Records are typed loosely
// on purpose: every later part of the board adds fields of its own, and a
// field this code does not know travels through every load and save.
import type { Rec } from "../../core/model/types";

export type { Rec };

export const FORMAT_VERSION = 2;

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** One node of a path or mask outline, relative to its owner's `x`, `y`. */
export interface PathNode {
  x: number;
  y: number;
  /** Incoming handle, an offset from the node. */
  h1: Point | null;
  /** Outgoing handle, an offset from the node. */
  h2: Point | null;
  /** Corner radius; present only when above 0. */
  r?: number;
}

export const ITEM_TYPES = [
  "frame",
  "group",
  "rect",
  "ellipse",
  "line",
  "arrow",
  "polygon",
  "star",
  "path",
  "stroke",
  "text",
  "sticker",
  "img",
  "paint",
  "video",
  "localvideo",
  "audio",
  "doc",
  "board",
  "adjust",
  "gen",
] as const;
export type ItemType = (typeof ITEM_TYPES)[number];

export const SHAPE_TYPES = ["rect", "ellipse", "line", "arrow", "polygon", "star"] as const;
export type ShapeType = (typeof SHAPE_TYPES)[number];

export const BLEND_MODES = [
  "normal",
  "passthrough",
  "darken",
  "multiply",
  "plus-darker",
  "color-burn",
  "lighten",
  "screen",
  "plus-lighter",
  "color-dodge",
  "overlay",
  "soft-light",
  "hard-light",
  "difference",
  "exclusion",
  "hue",
  "saturation",
  "color",
  "luminosity",
] as const;
export type BlendMode = (typeof BLEND_MODES)[number];

export type StrokeAlign = "center" | "inside" | "outside";

export interface SolidPaint {
  on?: boolean;
  type?: "solid";
  color: string;
  opacity: number;
  /** Strokes only. */
  width?: number;
  align?: StrokeAlign;
  [key: string]: unknown;
}

export interface GradientStop {
  id: string;
  pos: number;
  color: string;
  opacity: number;
}

export type GradientKind = "linear" | "radial" | "angular";

export interface Gradient {
  kind: GradientKind;
  bias: number;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  stops: GradientStop[];
  [key: string]: unknown;
}

export interface GradientPaint {
  on?: boolean;
  type: "gradient";
  gradient: Gradient;
  [key: string]: unknown;
}

export type PictureMode = "fill" | "fit" | "crop" | "tile";

export interface PicturePaint {
  on?: boolean;
  type: "picture";
  src: string;
  opacity?: number;
  scale?: number;
  ox?: number;
  oy?: number;
  mode?: PictureMode;
  adjust?: unknown;
  [key: string]: unknown;
}

export type Paint = SolidPaint | GradientPaint | PicturePaint;

export const MASK_KINDS = ["pen", "rect", "ellipse", "polygon", "lasso"] as const;
export type MaskKind = (typeof MASK_KINDS)[number];
export const MASK_MODES = ["add", "sub", "int", "none", "genfill"] as const;
export type MaskMode = (typeof MASK_MODES)[number];

/** One vector mask of an item's `masks`, as the mask normaliser writes it. */
export interface ItemMask {
  id: string;
  kind: MaskKind;
  nodes: PathNode[];
  mode: MaskMode;
  open?: true;
  feather: number;
  expand: number;
  round: number;
  on: boolean;
  name?: string;
  color?: string;
  opacity?: number;
  invert?: true;
  trk?: number;
  [key: string]: unknown;
}

export type ItemMaskMode = "intersect" | "subtract" | "restore" | "genfill";

/** The board's own effects, then those of the shared registry it accepts; any other type is dropped on load. */
export const OWN_EFFECT_TYPES = ["shadow", "innerShadow", "blur", "bgremove", "depthblur"] as const;
export const REGISTRY_EFFECT_TYPES = [
  "sharpen",
  "progblur",
  "glow",
  "halation",
  "noise",
  "posterize",
  "chroma",
  "fill",
  "leaks",
  "flare",
  "tdisplace",
  "vignette",
  "key",
  "choker",
  "rough",
  "invert",
  "levels",
  "balance",
  "tint",
  "tritone",
  "fractal",
  "turb",
  "voronoi",
] as const;
export const CANVAS_EFFECT_TYPES: ReadonlySet<string> = new Set([...OWN_EFFECT_TYPES, ...REGISTRY_EFFECT_TYPES]);

export interface Effect {
  id?: string;
  type: string;
  on?: boolean;
  [key: string]: unknown;
}

export interface CanvasItem {
  id: string;
  type: string;
  name?: string;
  parentId?: string | null;
  x?: number;
  y?: number;
  w?: number;
  h?: number;
  rot?: number;
  hidden?: boolean;
  locked?: boolean;
  opacity?: number;
  blend?: string;
  effects?: Effect[];
  masks?: ItemMask[];
  mask?: boolean;
  maskMode?: ItemMaskMode;
  maskIds?: string[];
  fill?: Paint;
  stroke?: Paint;
  [key: string]: unknown;
}

export interface CanvasGuide {
  id: string;
  axis: "x" | "y";
  v: number;
}

export interface BoardComment {
  id: string;
  n: number;
  x: number;
  y: number;
  text: string;
  at: string;
  done: boolean;
  itemId?: string;
  fx?: number;
  fy?: number;
}

export interface CanvasDoc {
  v: number;
  items: CanvasItem[];
  guides?: CanvasGuide[];
  comments?: BoardComment[];
  bg?: string;
  dots?: boolean;
  dotColor?: string;
  [key: string]: unknown;
}

export const emptyDoc = (): CanvasDoc => ({ v: FORMAT_VERSION, items: [] });
