// Which item an AI edit works on, and which of its named reference pictures
// can be sent with it.
import { checkTagName } from "../../assistant";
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
/** Whether an item of the board can go with an edit of the target: a shown picture outside it. */
function usableFor(target: CanvasItem, items: readonly CanvasItem[], index = byId(items), inside = descendantIds(target.id, items)) {
  return (item: CanvasItem | undefined): boolean =>
    !!item && isPicture(item) && item.id !== target.id && !inside.has(item.id) && item.hidden !== true && !ancestors(item, items, index).some((a) => isContainer(a) && a.hidden === true);
}

export function refStates(refs: readonly EditRef[], target: CanvasItem, items: readonly CanvasItem[], limit: number): RefState[] {
  const index = byId(items);
  const usable = usableFor(target, items, index);
  let going = 0;
  return refs.map((r) => {
    if (!usable(index.get(r.itemId))) return "gone";
    if (going >= limit) return "over";
    going++;
    return "going";
  });
}

const NAME_MAX = 24;

/** A free reference name made from a picture's name. */
export function refName(pictureName: string, taken: readonly string[]): string {
  let base = pictureName.replace(/\s/gu, "_").replace(/[^A-Za-z\u0400-\u04FF0-9_]/gu, "");
  if (!/^[A-Za-z\u0400-\u04FF]/u.test(base)) base = `Ref${base}`;
  base = base.slice(0, NAME_MAX);
  if (!checkTagName(base).ok) base = "Ref";
  const used = new Set(taken.map((n) => n.toLowerCase()));
  if (!used.has(base.toLowerCase())) return base;
  for (let n = 2; ; n++) {
    const tail = `_${n}`;
    const name = `${base.slice(0, NAME_MAX - tail.length)}${tail}`;
    if (!used.has(name.toLowerCase())) return name;
  }
}

/** The list with the picture added under a free name; unchanged when it is listed already or the list is full. */
export function addRef(refs: readonly EditRef[], picture: CanvasItem, limit: number, newId: () => string): EditRef[] {
  if (refs.length >= limit || refs.some((r) => r.itemId === picture.id)) return [...refs];
  const name = refName(typeof picture.name === "string" ? picture.name : "", refs.map((r) => r.name));
  return [...refs, { id: newId(), itemId: picture.id, name }];
}

/** The item under the whip when it could be added as a reference: a usable picture not listed yet. */
export function refPick(id: string | null, target: CanvasItem, items: readonly CanvasItem[], refs: readonly EditRef[]): string | null {
  if (!id || refs.some((r) => r.itemId === id)) return null;
  return usableFor(target, items)(items.find((i) => i.id === id)) ? id : null;
}
