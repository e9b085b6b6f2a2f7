// Selecting layer rows by keyboard, over the rows in stacking order (front
// first, as the layer rows show them).
import type { WorkingTimeline } from "../../montage/types";
import { layerOrder } from "../timeline/layerOrder";
import { idSet } from "../../montage/idSet";

/** The row above the topmost (dir −1) or below the bottommost (dir +1) selected row; with nothing selected the bottom or top row. */
export function stepLayerSelection(tl: WorkingTimeline, selection: readonly string[], dir: -1 | 1, add: boolean): string[] {
  const rows = layerOrder(tl, "").map((c) => c.id);
  if (!rows.length) return [...selection];
  const chosen = idSet(selection);
  const picked = rows.map((id, i) => (chosen.has(id) ? i : -1)).filter((i) => i >= 0);
  let at: number;
  if (!picked.length) at = dir < 0 ? rows.length - 1 : 0;
  else at = Math.min(rows.length - 1, Math.max(0, dir < 0 ? Math.min(...picked) - 1 : Math.max(...picked) + 1));
  const id = rows[at]!;
  return add ? [...selection.filter((s) => s !== id), id] : [id];
}

/** The n-th row (from 1); the selection unchanged past the last row. */
export function layerByNumber(tl: WorkingTimeline, selection: readonly string[], n: number): string[] {
  const id = layerOrder(tl, "")[n - 1]?.id;
  return id ? [id] : [...selection];
}
