// An item's masks in SVG. Mask items it lists become clip paths in board
// coordinates: the subtract masks one even-odd path of its box and their
// outlines, the first intersect mask a clip nested inside. Its own vector
// masks: a lone plain "add" mask is a clip path of its outline, any other set
// an SVG mask of their alpha picture.
import { pathData } from "../geometry/pathData";
import { clipPlan } from "../masks/clip";
import { isActive, masksOf, roundedOutline } from "../masks/records";
import { itemBox } from "../model/readers";
import type { CanvasItem, ItemMask } from "../model/types";
import { esc, fmt, SAFE_DATA, wrapped, type Defs } from "./svgParts";

/** What is drawn, cut by the mask items the item lists. */
export function withMaskItems(item: CanvasItem, items: readonly CanvasItem[], defs: Defs, inner: string): string {
  const plan = clipPlan(item, items);
  const clips = plan?.copies[0] ?? [];
  let out = inner;
  for (const c of [...clips].reverse()) {
    const id = defs.add("clip", (id) => `<clipPath id="${id}" clipPathUnits="userSpaceOnUse"><path d="${esc(c.d)}" clip-rule="${c.rule}"/></clipPath>`);
    out = wrapped("clip-path", id, out);
  }
  return out;
}

const plainAdd = (m: ItemMask): boolean => m.mode === "add" && !(m.feather > 0) && m.expand === 0 && !m.invert && (m.opacity ?? 100) >= 100;

/**
 * What is drawn in the item's own space, limited by its vector masks.
 * `alphaPicture` is the masks' alpha as PNG data at the item's size; without
 * it a mask set that needs one leaves the item uncut rather than wrong.
 */
export async function withVectorMasks(item: CanvasItem, defs: Defs, inner: string, alphaPicture: ((item: CanvasItem) => Promise<string | null>) | undefined): Promise<string> {
  const active = masksOf(item).filter(isActive);
  if (!active.length) return inner;
  const b = itemBox(item);
  if (active.length === 1 && plainAdd(active[0]!)) {
    const d = pathData(roundedOutline(active[0]!), true);
    const id = defs.add("clip", (id) => `<clipPath id="${id}" clipPathUnits="userSpaceOnUse"><path transform="translate(${fmt(b.x)} ${fmt(b.y)})" d="${esc(d)}"/></clipPath>`);
    return wrapped("clip-path", id, inner);
  }
  const data = (await alphaPicture?.(item).catch(() => null)) ?? null;
  if (!data || !SAFE_DATA.test(data)) return inner;
  // Effects may reach beyond the box: the mask's region is grown by half the diagonal.
  const grow = Math.hypot(b.w, b.h) / 2;
  const id = defs.add(
    "mask",
    (id) =>
      `<mask id="${id}" maskUnits="userSpaceOnUse" x="${fmt(b.x - grow)}" y="${fmt(b.y - grow)}" width="${fmt(b.w + 2 * grow)}" height="${fmt(b.h + 2 * grow)}">` +
      `<image x="${fmt(b.x)}" y="${fmt(b.y)}" width="${fmt(b.w)}" height="${fmt(b.h)}" preserveAspectRatio="none" href="${data}"/></mask>`,
  );
  return wrapped("mask", id, inner);
}
