// The vector masks of an item combined into its alpha mask: each active
// mask is filled, grown or shrunk by a round stroke, feathered, inverted
// when asked, and drawn onto the working surface by its mode, in list
// order; the margin that feathering and expansion need is cut off at the
// end. Results are kept in the shared picture cache.
import { pictureBytes, sysCache } from "../../media/previewCache";
import { pathData } from "../geometry/pathData";
import { itemBox } from "../model/readers";
import type { CanvasItem, ItemMask } from "../model/types";
import { blurRoad, blurSurface, context, surface, type Context2D, type Surface } from "./blur";
import { isActive, masksOf, roundedOutline } from "./records";

export interface MaskArea {
  /** The masked size in board units. */
  w: number;
  h: number;
  /** The area's corner in the masks' coordinates: 0, 0 for an item's own masks, its board corner for an adjustment layer's. */
  ox?: number;
  oy?: number;
}

export const clampScale = (s: number): number => Math.min(1, Math.max(0.02, Number.isFinite(s) ? s : 1));

/** Pixels around the area that the masks' feather and expansion reach into. */
export function maskMargin(masks: readonly ItemMask[], scale: number): number {
  const reach = masks.reduce((m, k) => Math.max(m, Math.abs(k.expand) + (3 * k.feather) / 2), 0);
  return Math.ceil(reach * scale) + 2;
}

const COMPOSITE: Record<string, GlobalCompositeOperation> = { add: "source-over", sub: "destination-out", int: "destination-in" };

function drawMask(target: Context2D, m: ItemMask, width: number, height: number, scale: number, shiftX: number, shiftY: number): void {
  const scratch = surface(width, height);
  const ctx = context(scratch);
  const outline = new Path2D(pathData(roundedOutline(m), true));
  ctx.setTransform(scale, 0, 0, scale, shiftX, shiftY);
  ctx.fillStyle = "#ffffff";
  ctx.fill(outline);
  if (m.expand !== 0) {
    ctx.lineJoin = "round";
    ctx.lineCap = "round";
    ctx.lineWidth = 2 * Math.abs(m.expand);
    ctx.strokeStyle = "#ffffff";
    ctx.globalCompositeOperation = m.expand > 0 ? "source-over" : "destination-out";
    ctx.stroke(outline);
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalCompositeOperation = "source-over";
  blurSurface(scratch, (m.feather / 2) * scale);
  if (m.invert) {
    ctx.globalCompositeOperation = "xor";
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, width, height);
  }
  target.globalAlpha = (m.opacity ?? 100) / 100;
  target.globalCompositeOperation = COMPOSITE[m.mode] ?? "source-over";
  target.drawImage(scratch, 0, 0);
  target.globalAlpha = 1;
  target.globalCompositeOperation = "source-over";
}

const h2 = (v: number): string => (Math.round(v * 100) / 100).toString();

/** The cache key: size, origin, scale, the blur road, and each mask's kind, mode, feather, expansion, roundness, invert, opacity and nodes. */
export function maskKey(masks: readonly ItemMask[], area: MaskArea, scale: number): string {
  const nodes = (m: ItemMask) =>
    m.nodes.map((n) => [n.x, n.y, n.h1?.x, n.h1?.y, n.h2?.x, n.h2?.y, n.r].map((v) => (v === undefined ? "" : h2(v))).join(",")).join(";");
  const each = masks.map((m) => [m.kind, m.mode, h2(m.feather), h2(m.expand), h2(m.round), m.invert ? 1 : 0, h2(m.opacity ?? 100), nodes(m)].join("|"));
  return ["cvmask", h2(area.w), h2(area.h), h2(area.ox ?? 0), h2(area.oy ?? 0), h2(scale), blurRoad(), ...each].join("/");
}

/** The alpha mask of the area at `scale` (0.02..1), or null when no mask is active. Not cached. */
export function renderMaskAlpha(all: readonly ItemMask[], area: MaskArea, scale: number): Surface | null {
  const s = clampScale(scale);
  const masks = all.filter(isActive);
  if (masks.length === 0) return null;
  const c = maskMargin(masks, s);
  const w = Math.max(1, Math.round(area.w * s));
  const h = Math.max(1, Math.round(area.h * s));
  const width = w + 2 * c;
  const height = h + 2 * c;
  const work = surface(width, height);
  const ctx = context(work);
  if (masks[0]!.mode === "sub") {
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, width, height);
  }
  const shiftX = c - (area.ox ?? 0) * s;
  const shiftY = c - (area.oy ?? 0) * s;
  for (const m of masks) drawMask(ctx, m, width, height, s, shiftX, shiftY);
  const out = surface(w, h);
  context(out).drawImage(work, -c, -c);
  return out;
}

/** The same, kept in the shared picture cache under its key. */
export function maskAlpha(masks: readonly ItemMask[], area: MaskArea, scale: number): Surface | null {
  const active = masks.filter(isActive);
  if (active.length === 0) return null;
  const s = clampScale(scale);
  const made = sysCache.take(maskKey(active, area, s), () => {
    const value = renderMaskAlpha(active, area, s);
    return value ? { value, bytes: pictureBytes(value.width, value.height) } : null;
  });
  return (made as Surface | undefined) ?? null;
}

/** An item's own alpha mask at `scale`: its box for ordinary items, the given area for an adjustment layer. */
export function itemMaskAlpha(item: CanvasItem, scale: number, area?: MaskArea): Surface | null {
  const box = itemBox(item);
  return maskAlpha(masksOf(item), area ?? { w: box.w, h: box.h }, scale);
}
