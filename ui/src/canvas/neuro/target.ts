// Which item an AI edit works on, and which of its named reference pictures
// can be sent with it.
import { ancestors, byId, descendantIds } from "../model/tree";
import type { CanvasItem } from "../model/types";

export interface EditRef {
  id: string;
  itemId: string;
  name: string;
}

export type RefState = "going" | "over" | "gone";

const isPicture = (item: CanvasItem | undefined): boolean => !!item && item.type === "img" && typeof item.src === "string" && item.src !== "";

const isContainer = (item: CanvasItem): boolean => item.type === "group" || item.type === "frame";

/** The one selected item when it is a picture with a source, or a group or frame with a child. */
export function editTarget(items: readonly CanvasItem[], selected: readonly string[]): CanvasItem | null {
  if (selected.length !== 1) return null;
  const item = items.find((i) => i.id === selected[0]);
  if (!item) return null;
  if (isPicture(item)) return item;
  return isContainer(item) && items.some((i) => i.parentId === item.id) ? item : null;
}

/** The stored list; entries without text ids are dropped. */
export function readEditRefs(raw: unknown): EditRef[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((r: unknown) => {
    const e = r && typeof r === "object" ? (r as Record<string, unknown>) : null;
    if (!e || typeof e.id !== "string" || e.id === "" || typeof e.itemId !== "string" || e.itemId === "") return [];
    return [{ id: e.id, itemId: e.itemId, name: typeof e.name === "string" ? e.name : "" }];
  });
}

/** Each entry's state: usable ones go up to the limit, the rest of them are over it; unusable ones are gone. */
export function refStates(refs: readonly EditRef[], target: CanvasItem, items: readonly CanvasItem[], limit: number): RefState[] {
  const index = byId(items);
  const inside = descendantIds(target.id, items);
  let going = 0;
  return refs.map((r) => {
    const item = index.get(r.itemId);
    const usable =
      !!item && isPicture(item) && item.id !== target.id && !inside.has(item.id) && item.hidden !== true && !ancestors(item, items, index).some((a) => isContainer(a) && a.hidden === true);
    if (!usable) return "gone";
    if (going >= limit) return "over";
    going++;
    return "going";
  });
}
