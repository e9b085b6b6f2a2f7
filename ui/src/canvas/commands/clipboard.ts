// The board's own clipboard: the items of the last copy or cut with their
// subtrees, shared by every board of the window for as long as it runs.
import { boundsOf, byId } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { moveItems, withSubtrees } from "../board/transform";

const held: { items: CanvasItem[] } = { items: [] };

export const PASTE_STEP = { x: 50, y: 50 };
export const PASTE_FROM_CENTRE = { x: -100, y: -60 };

/** The top-level selected items, the ones a command acts on, in list order. */
export function topLevel(items: readonly CanvasItem[], selection: readonly string[]): CanvasItem[] {
  const chosen = new Set(selection);
  const index = byId(items);
  const under = (item: CanvasItem): boolean => {
    for (let p = item.parentId ?? null, n = 0; p !== null && n < 1000; n++) {
      if (chosen.has(p)) return true;
      p = index.get(p)?.parentId ?? null;
    }
    return false;
  };
  return items.filter((i) => chosen.has(i.id) && !under(i));
}

/** Copies the selection with its subtrees; answers how many top-level items went in. */
export function copyItems(items: readonly CanvasItem[], selection: readonly string[]): number {
  const roots = topLevel(items, selection);
  if (!roots.length) return 0;
  const keep = withSubtrees(items, roots.map((r) => r.id));
  held.items = structuredClone(items.filter((i) => keep.has(i.id)));
  return roots.length;
}

export const clipboardItems = (): readonly CanvasItem[] => held.items;

export function clearClipboardForTests(): void {
  held.items = [];
}

export interface PasteOptions {
  newId(): string;
  /** The distance of the board's last move gesture, null when there was none. */
  lastMove: { x: number; y: number } | null;
  /** The centre of the visible board. */
  centre: { x: number; y: number };
  allowBoards: boolean;
  selection: readonly string[];
}

/**
 * The board's items with the clipboard pasted in: new ids, a copied parent
 * becomes its copy, a parent still on the board is kept, any other dropped.
 * Items that land in a parent are shifted by the last move; loose ones are
 * placed off the centre of the view.
 */
export function pasteItems(items: readonly CanvasItem[], clip: readonly CanvasItem[], o: PasteOptions): { items: CanvasItem[]; roots: string[] } | null {
  const taken = clip.filter((i) => o.allowBoards || i.type !== "board");
  if (!taken.length) return null;
  const fresh = new Map(taken.map((i) => [i.id, o.newId()]));
  const onBoard = new Set(items.map((i) => i.id));
  const copies = taken.map((i) => {
    const p = i.parentId ?? null;
    const parentId = p === null ? null : (fresh.get(p) ?? (onBoard.has(p) ? p : null));
    const out: CanvasItem = { ...structuredClone(i), id: fresh.get(i.id)!, parentId };
    if (Array.isArray(i.maskIds)) out.maskIds = i.maskIds.filter((m): m is string => typeof m === "string" && fresh.has(m)).map((m) => fresh.get(m)!);
    return out;
  });
  const roots = copies.filter((_, n) => !fresh.has(taken[n]!.parentId ?? ""));
  const all = new Set(copies.map((c) => c.id));
  let d: { x: number; y: number };
  if (roots.some((r) => r.parentId !== null)) d = o.lastMove ?? PASTE_STEP;
  else {
    const box = boundsOf(roots, copies) ?? { x: 0, y: 0, w: 0, h: 0 };
    d = { x: Math.round(o.centre.x + PASTE_FROM_CENTRE.x - box.x), y: Math.round(o.centre.y + PASTE_FROM_CENTRE.y - box.y) };
  }
  const placed = moveItems(copies, all, d.x, d.y);
  const after = items.reduce((last, it, n) => (o.selection.includes(it.id) ? n : last), -1);
  const out = after < 0 ? [...items, ...placed] : [...items.slice(0, after + 1), ...placed, ...items.slice(after + 1)];
  return { items: out, roots: roots.map((r) => r.id) };
}
