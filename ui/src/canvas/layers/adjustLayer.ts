// Adjustment layers: items of type "adjust" that apply their colour
// corrections and effects to what lies below them in their group or frame
// (all of it for scope "all", the nearest layer for "one").
import { correctionInForce } from "../adjust/record";
import { itemBounds, descendantIds } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { enabledEffects } from "../effects/records";

export type Scope = "all" | "one";
export const scopeOf = (item: CanvasItem): Scope => (item.scope === "one" ? "one" : "all");

/** Whether an adjustment layer has something to apply. */
export const adjustsAnything = (item: CanvasItem): boolean => item.type === "adjust" && item.hidden !== true && (correctionInForce(item.adjust) || enabledEffects(item).length > 0);

/**
 * For each child index, which children an adjustment layer there covers:
 * the indexes of the ordinary children before it (all, or only the last),
 * grouped so that the later layer wraps the earlier result.
 */
export function adjustPlan(children: readonly CanvasItem[]): { layer: number; covers: number[] }[] {
  const plan: { layer: number; covers: number[] }[] = [];
  const painted: number[] = [];
  children.forEach((c, i) => {
    if (c.type !== "adjust") return void painted.push(i);
    if (!adjustsAnything(c) || painted.length === 0) return;
    plan.push({ layer: i, covers: scopeOf(c) === "one" ? [painted[painted.length - 1]!] : [...painted] });
  });
  return plan;
}

/** A new adjustment layer above the item and its whole subtree, or on top without one. */
export function addAdjustLayer(items: readonly CanvasItem[], id: string, above: CanvasItem | null): { items: CanvasItem[]; layer: CanvasItem } {
  const box = above ? itemBounds(above, items) : { x: 0, y: 0 };
  const layer: CanvasItem = {
    id,
    type: "adjust",
    parentId: above ? (above.parentId ?? null) : null,
    x: Math.round(box.x),
    y: Math.round(box.y),
    w: 0,
    h: 0,
    name: "Коррекция",
    scope: "all",
    adjust: null,
    effects: [],
  };
  if (!above) return { items: [...items, layer], layer };
  const inside = descendantIds(above.id, items);
  let last = items.findIndex((i) => i.id === above.id);
  items.forEach((i, n) => {
    if (inside.has(i.id)) last = Math.max(last, n);
  });
  return { items: [...items.slice(0, last + 1), layer, ...items.slice(last + 1)], layer };
}
