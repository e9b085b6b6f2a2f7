// The action-log line a committed change of the board writes: masks made
// or removed, layers added or deleted, or an edit with its counts.
import type { CanvasItem } from "./types";

export interface DiffLine {
  name: "mask.create" | "mask.delete" | "layer.add" | "layer.delete" | "canvas.edit";
  detail: Record<string, string | number>;
}

const masksIn = (item: CanvasItem): unknown[] => (Array.isArray(item.masks) ? item.masks : []);
const maskTotal = (items: readonly CanvasItem[]): number => items.reduce((n, i) => n + masksIn(i).length, 0);
const maskId = (m: unknown): unknown => (m && typeof m === "object" ? (m as { id?: unknown }).id : undefined);

/** The newest vector mask of the new list: the last one not there before, else the last of an item whose list grew. */
function newestMask(before: readonly CanvasItem[], after: readonly CanvasItem[]): { nodes: number; target: string } | null {
  const old = new Map(before.map((i) => [i.id, masksIn(i)]));
  const known = new Set(before.flatMap((i) => masksIn(i).map(maskId)));
  let found: { nodes: number; target: string } | null = null;
  for (const item of after) {
    const masks = masksIn(item);
    const grew = masks.length > (old.get(item.id)?.length ?? 0);
    masks.forEach((m, i) => {
      const fresh = !known.has(maskId(m)) || (grew && i === masks.length - 1);
      if (!fresh) return;
      const nodes = m && typeof m === "object" && Array.isArray((m as { nodes?: unknown }).nodes) ? (m as { nodes: unknown[] }).nodes.length : 0;
      found = { nodes, target: item.type };
    });
  }
  return found;
}

/** One type when all share it, else "mixed". */
function typeOf(list: readonly CanvasItem[]): string {
  const types = new Set(list.map((i) => i.type));
  return types.size === 1 ? [...types][0]! : "mixed";
}

export function canvasDiff(before: readonly CanvasItem[], after: readonly CanvasItem[]): DiffLine {
  const masksBefore = maskTotal(before);
  const masksAfter = maskTotal(after);
  if (masksAfter > masksBefore) {
    const newest = newestMask(before, after);
    return { name: "mask.create", detail: { n: masksAfter - masksBefore, points: newest?.nodes ?? 0, target: newest?.target ?? "mixed" } };
  }
  if (masksAfter < masksBefore) return { name: "mask.delete", detail: { n: masksBefore - masksAfter } };
  const old = new Map(before.map((i) => [i.id, i]));
  const now = new Set(after.map((i) => i.id));
  const added = after.filter((i) => !old.has(i.id));
  const removed = before.filter((i) => !now.has(i.id));
  let modified = 0;
  for (const item of after) {
    const was = old.get(item.id);
    if (was && was !== item && JSON.stringify(was) !== JSON.stringify(item)) modified += 1;
  }
  if (added.length > 0 && removed.length === 0 && modified === 0) return { name: "layer.add", detail: { n: added.length, type: typeOf(added) } };
  if (removed.length > 0 && added.length === 0 && modified === 0) return { name: "layer.delete", detail: { n: removed.length, type: typeOf(removed) } };
  return { name: "canvas.edit", detail: { add: added.length, del: removed.length, mod: modified } };
}
