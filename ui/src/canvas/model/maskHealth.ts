// Broken masks, for the layers panel and the diagnostics: mask items no
// item uses, an item's masks that repeat one another, and mask ids two
// items share; and the cleaning that removes the first two.
import { masksOf } from "../masks/records";
import { descendantIds } from "./tree";
import type { CanvasItem, ItemMask } from "./types";

const usedMaskItems = (items: readonly CanvasItem[]): Set<string> => {
  const used = new Set<string>();
  for (const item of items) if (Array.isArray(item.maskIds)) for (const id of item.maskIds) used.add(id);
  return used;
};

/** Mask items that no item lists in its `maskIds`. */
export function orphanMasks(items: readonly CanvasItem[]): CanvasItem[] {
  const used = usedMaskItems(items);
  return items.filter((i) => i.mask === true && !used.has(i.id));
}

const sameness = (m: ItemMask): string => JSON.stringify([m.nodes, m.mode, m.on, m.feather, m.expand, m.round]);

/** Indexes of an item's masks that repeat an earlier one in geometry, mode, state, feather, expansion and roundness. */
export function duplicateMaskIndexes(item: CanvasItem): number[] {
  const seen = new Set<string>();
  const out: number[] = [];
  masksOf(item).forEach((m, i) => {
    const key = sameness(m);
    if (seen.has(key)) out.push(i);
    else seen.add(key);
  });
  return out;
}

/** Mask ids found in the lists of two or more items. */
export function sharedMaskIds(items: readonly CanvasItem[]): string[] {
  const owners = new Map<string, Set<string>>();
  for (const item of items) {
    if (!Array.isArray(item.masks)) continue;
    for (const m of item.masks) {
      const id = m && typeof m === "object" && typeof m.id === "string" ? m.id : null;
      if (id === null) continue;
      owners.set(id, (owners.get(id) ?? new Set()).add(item.id));
    }
  }
  return [...owners].filter(([, who]) => who.size > 1).map(([id]) => id);
}

export interface MaskHealth {
  orphans: string[];
  duplicates: { itemId: string; indexes: number[] }[];
  shared: string[];
}

export function maskHealth(items: readonly CanvasItem[]): MaskHealth {
  return {
    orphans: orphanMasks(items).map((i) => i.id),
    duplicates: items.map((i) => ({ itemId: i.id, indexes: duplicateMaskIndexes(i) })).filter((d) => d.indexes.length > 0),
    shared: sharedMaskIds(items),
  };
}

export interface Cleaned {
  items: CanvasItem[];
  /** Mask items removed (with what they held). */
  orphans: number;
  duplicates: number;
}

/** The items without orphan mask items and without repeated masks; an item left with no masks loses its `masks` key. */
export function cleanMasks(items: readonly CanvasItem[]): Cleaned {
  const orphans = orphanMasks(items);
  const gone = new Set<string>();
  for (const o of orphans) {
    gone.add(o.id);
    for (const d of descendantIds(o.id, items)) gone.add(d);
  }
  let duplicates = 0;
  const out = items
    .filter((i) => !gone.has(i.id))
    .map((item) => {
      if (!Array.isArray(item.masks)) return item;
      const repeat = new Set(duplicateMaskIndexes(item));
      if (repeat.size === 0 && item.masks.length > 0) return item;
      duplicates += repeat.size;
      const masks = (item.masks ?? []).filter((_, i) => !repeat.has(i));
      if (masks.length > 0) return { ...item, masks };
      const { masks: dropped, ...rest } = item;
      void dropped;
      return rest as CanvasItem;
    });
  return { items: out, orphans: orphans.length, duplicates };
}
