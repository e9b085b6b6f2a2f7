// Masks of a layer: rectangles, ellipses and drawn paths, each adding to,
// subtracting from or intersecting with the ones before it, with feather,
// expansion, opacity and inversion; their alpha raster; and the edits the
// layer row and the viewer's tools make on them.
import { uid } from "../../core/model/uid";
import type { ClipObject, TimelineClip } from "../clip";
import { safeHex } from "./colour";
import { num } from "./numbers";
import { canvasUrl, rasterCanvas, type Raster } from "./raster";

export type MaskMode = "add" | "sub" | "int";
export type MaskShape = "rect" | "ellipse" | "path";
export const MASK_MODES: readonly MaskMode[] = ["add", "sub", "int"];
export const MASK_COLOUR = "#f2c14e";

export interface Mask {
  id: string;
  shape: MaskShape;
  mode: MaskMode;
  invert: boolean;
  name: string;
  color: string;
  feather: number;
  expand: number;
  /** 0..100. */
  opacity: number;
  x: number;
  y: number;
  w: number;
  h: number;
  /** A path's points, x and y in turn, layer pixels. */
  d: number[];
  closed: boolean;
}

function readMask(raw: ClipObject, i: number): Mask {
  const shape: MaskShape = raw.shape === "ellipse" || raw.shape === "path" ? raw.shape : "rect";
  const d = Array.isArray(raw.d) ? raw.d.filter((v): v is number => typeof v === "number" && Number.isFinite(v)) : [];
  return {
    id: String(raw.id ?? `m${i}`),
    shape,
    mode: MASK_MODES.includes(raw.mode as MaskMode) ? (raw.mode as MaskMode) : "add",
    invert: raw.invert === true,
    name: typeof raw.name === "string" ? raw.name : "",
    color: safeHex(raw.color, MASK_COLOUR),
    feather: num(raw.feather, 0, 0, 2000),
    expand: num(raw.expand, 0, -2000, 2000),
    opacity: num(raw.opacity, 100, 0, 100),
    x: num(raw.x, 0),
    y: num(raw.y, 0),
    w: num(raw.w, 0, 0),
    h: num(raw.h, 0, 0),
    d: d.length % 2 ? d.slice(0, -1) : d,
    closed: raw.closed !== false,
  };
}

/** The clip's masks that take part, with mode and feather read safely. */
export function featheredMasks(clip: Pick<TimelineClip, "masks">): Mask[] {
  return (Array.isArray(clip.masks) ? clip.masks : []).filter((m) => m && typeof m === "object" && m.on !== false).map(readMask);
}

// ---- coverage -----------------------------------------------------------------------

function inPolygon(px: number, py: number, d: readonly number[]): boolean {
  let inside = false;
  const n = d.length / 2;
  for (let i = 0, j = n - 1; i < n; j = i++) {
    const xi = d[2 * i]!;
    const yi = d[2 * i + 1]!;
    const xj = d[2 * j]!;
    const yj = d[2 * j + 1]!;
    if (yi > py !== yj > py && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

/** One mask's hard coverage 0/1 per pixel. */
function coverage(m: Mask, W: number, H: number): Float32Array {
  const out = new Float32Array(W * H);
  const e = m.expand;
  const x0 = m.x - e;
  const y0 = m.y - e;
  const w = m.w + 2 * e;
  const h = m.h + 2 * e;
  for (let y = 0; y < H; y++) {
    const py = y + 0.5;
    for (let x = 0; x < W; x++) {
      const px = x + 0.5;
      let inside = false;
      if (m.shape === "path") inside = m.d.length >= 6 && inPolygon(px, py, m.d);
      else if (w > 0 && h > 0) {
        if (m.shape === "rect") inside = px >= x0 && px < x0 + w && py >= y0 && py < y0 + h;
        else {
          const dx = (px - (x0 + w / 2)) / (w / 2);
          const dy = (py - (y0 + h / 2)) / (h / 2);
          inside = dx * dx + dy * dy <= 1;
        }
      }
      out[y * W + x] = inside ? 1 : 0;
    }
  }
  return out;
}

/** Three box passes per axis: close to a Gaussian of the feather. */
function feather(a: Float32Array, W: number, H: number, radius: number): Float32Array {
  const r = Math.max(1, Math.round(radius / 3));
  let cur = a;
  const pass = (src: Float32Array, horizontal: boolean) => {
    const dst = new Float32Array(src.length);
    const len = horizontal ? W : H;
    const lines = horizontal ? H : W;
    for (let l = 0; l < lines; l++) {
      const at = (i: number) => (horizontal ? l * W + i : i * W + l);
      let sum = 0;
      for (let i = -r; i <= r; i++) sum += src[at(Math.min(len - 1, Math.max(0, i)))]!;
      for (let i = 0; i < len; i++) {
        dst[at(i)] = sum / (2 * r + 1);
        sum += src[at(Math.min(len - 1, i + r + 1))]! - src[at(Math.max(0, i - r))]!;
      }
    }
    return dst;
  };
  for (let k = 0; k < 3; k++) cur = pass(pass(cur, true), false);
  return cur;
}

/** The combined alpha 0..1 of the masks over a W × H layer. */
export function maskAlpha(masks: readonly Mask[], W: number, H: number): Float32Array {
  const acc = new Float32Array(W * H).fill(masks[0]?.mode === "add" ? 0 : 1);
  for (const m of masks) {
    let c = coverage(m, W, H);
    if (m.feather > 0) c = feather(c, W, H, m.feather);
    const o = m.opacity / 100;
    for (let i = 0; i < acc.length; i++) {
      const v = (m.invert ? 1 - c[i]! : c[i]!) * o;
      if (m.mode === "add") acc[i] = acc[i]! + v - acc[i]! * v;
      else if (m.mode === "sub") acc[i] = acc[i]! * (1 - v);
      else acc[i] = acc[i]! * v;
    }
  }
  return acc;
}

/** A text equal for equal mask drawings of equal size. */
export function maskKey(masks: readonly Mask[], W: number, H: number): string {
  return `${W}x${H}|${JSON.stringify(masks.map(({ name: _n, color: _c, ...rest }) => rest))}`;
}

export interface MaskRaster {
  key: string;
  raster: Raster;
  canvas: HTMLCanvasElement | null;
  url: string | null;
}

const cache = new Map<string, MaskRaster>();
const CACHE_SIZE = 16;

/** The masks drawn as alpha (white with that alpha), or null when there is nothing to draw. */
export function maskRasterOf(raw: readonly ClipObject[] | readonly Mask[] | undefined, W: number, H: number): MaskRaster | null {
  const masks = (raw ?? []).map((m, i) => readMask(m as unknown as ClipObject, i));
  const w = Math.max(1, Math.round(W));
  const h = Math.max(1, Math.round(H));
  if (!masks.length) return null;
  const key = maskKey(masks, w, h);
  const known = cache.get(key);
  if (known) return known;
  const alpha = maskAlpha(masks, w, h);
  const data = new Uint8ClampedArray(w * h * 4);
  for (let i = 0; i < alpha.length; i++) {
    data[4 * i] = data[4 * i + 1] = data[4 * i + 2] = 255;
    data[4 * i + 3] = Math.round(alpha[i]! * 255);
  }
  const raster = { w, h, data };
  const canvas = rasterCanvas(raster);
  const made = { key, raster, canvas, url: canvasUrl(canvas) };
  cache.set(key, made);
  if (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!);
  return made;
}

// ---- edits ------------------------------------------------------------------------------

type Patch = Partial<TimelineClip>;

function editMask(clip: Pick<TimelineClip, "masks">, id: string, change: (m: ClipObject) => ClipObject): Patch | undefined {
  const list = clip.masks ?? [];
  const i = list.findIndex((m) => m?.id === id);
  if (i < 0) return undefined;
  return { masks: list.map((m, k) => (k === i ? change(m) : m)) };
}

export const renameMask = (clip: Pick<TimelineClip, "masks">, id: string, name: string): Patch | undefined => editMask(clip, id, (m) => ({ ...m, name: name.trim().slice(0, 200) }));
export const recolourMask = (clip: Pick<TimelineClip, "masks">, id: string, color: string): Patch | undefined => editMask(clip, id, (m) => ({ ...m, color: safeHex(color, MASK_COLOUR) }));
export const invertMask = (clip: Pick<TimelineClip, "masks">, id: string): Patch | undefined => editMask(clip, id, (m) => ({ ...m, invert: m.invert !== true }));
export const setMaskMode = (clip: Pick<TimelineClip, "masks">, id: string, mode: MaskMode): Patch | undefined => (MASK_MODES.includes(mode) ? editMask(clip, id, (m) => ({ ...m, mode })) : undefined);
export function removeMask(clip: Pick<TimelineClip, "masks">, id: string): Patch | undefined {
  const list = clip.masks ?? [];
  return list.some((m) => m?.id === id) ? { masks: list.filter((m) => m?.id !== id) } : undefined;
}

/** The viewer's mask tools: a rectangle or ellipse from a dragged box, in layer pixels. */
export function addBoxMask(clip: Pick<TimelineClip, "masks">, shape: "rect" | "ellipse", box: { x: number; y: number; w: number; h: number }): Patch {
  const n = (clip.masks ?? []).length + 1;
  const x = Math.min(box.x, box.x + box.w);
  const y = Math.min(box.y, box.y + box.h);
  const mask = { id: uid(), shape, mode: "add", invert: false, name: `${n}`, color: MASK_COLOUR, feather: 0, expand: 0, opacity: 100, x, y, w: Math.abs(box.w), h: Math.abs(box.h) };
  return { masks: [...(clip.masks ?? []), mask] };
}

/** The pen tool's path: open while drawing; Enter closes it. */
export function addPathMask(clip: Pick<TimelineClip, "masks">, points: readonly [number, number][], closed: boolean): Patch | undefined {
  if (points.length < 2) return undefined;
  const n = (clip.masks ?? []).length + 1;
  const mask = { id: uid(), shape: "path", mode: "add", invert: false, name: `${n}`, color: MASK_COLOUR, feather: 0, expand: 0, opacity: 100, d: points.flat(), closed };
  return { masks: [...(clip.masks ?? []), mask] };
}

export const closePathMask = (clip: Pick<TimelineClip, "masks">, id: string): Patch | undefined => editMask(clip, id, (m) => ({ ...m, closed: true }));
