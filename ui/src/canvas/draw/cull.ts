// Which top-level items a large board draws: from 300 items on, only those
// whose bounds meet the drawn area (the visible area grown by half its
// size on every side), plus the items that must always be there.
import type { Box, CanvasItem } from "../model/types";

export const CULL_FROM = 300;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const parentOf = (item: CanvasItem): string | null => (typeof item.parentId === "string" && item.parentId !== "" ? item.parentId : null);

/** The visible area grown by half its width left and right and half its height above and below. */
export const drawnArea = (visible: Box): Box => ({ x: visible.x - visible.w / 2, y: visible.y - visible.h / 2, w: visible.w * 2, h: visible.h * 2 });

export const boxesMeet = (a: Box, b: Box): boolean => a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;

function strokeBox(item: CanvasItem): Box | null {
  const ox = finite(item.ox) ? item.ox : 0;
  const oy = finite(item.oy) ? item.oy : 0;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const p of Array.isArray(item.points) ? item.points : []) {
    if (!Array.isArray(p) || !finite(p[0]) || !finite(p[1])) continue;
    x0 = Math.min(x0, p[0] + ox);
    y0 = Math.min(y0, p[1] + oy);
    x1 = Math.max(x1, p[0] + ox);
    y1 = Math.max(y1, p[1] + oy);
  }
  return x0 === Infinity ? null : { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/** The item's own box, or null when its place is not known. */
function ownBox(item: CanvasItem): Box | null {
  if (item.type === "stroke") return strokeBox(item);
  if (!finite(item.x) || !finite(item.y) || !finite(item.w)) return null;
  return { x: item.x, y: item.y, w: item.w, h: finite(item.h) ? item.h : 60 };
}

function union(a: Box | null, b: Box | null): Box | null {
  if (!a) return b;
  if (!b) return a;
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
}

/**
 * The bounds of every item in one pass over the list: a group's are the
 * union of its members', an empty group's a zero box at its corner; null
 * where nothing is known. Parent circles are cut.
 */
export function boundsIndex(items: readonly CanvasItem[]): Map<string, Box | null> {
  const children = new Map<string, CanvasItem[]>();
  const byId = new Map<string, CanvasItem>();
  for (const item of items) {
    if (!byId.has(item.id)) byId.set(item.id, item);
    const p = parentOf(item);
    if (p !== null) {
      const list = children.get(p);
      if (list) list.push(item);
      else children.set(p, [item]);
    }
  }
  const out = new Map<string, Box | null>();
  const busy = new Set<string>();
  const walk = (item: CanvasItem): Box | null => {
    if (out.has(item.id)) return out.get(item.id)!;
    if (item.type !== "group") {
      const b = ownBox(item);
      out.set(item.id, b);
      return b;
    }
    if (busy.has(item.id)) return null;
    busy.add(item.id);
    let b: Box | null = null;
    let any = false;
    for (const c of children.get(item.id) ?? []) {
      any = true;
      b = union(b, walk(c));
    }
    busy.delete(item.id);
    if (!any) b = finite(item.x) && finite(item.y) ? { x: item.x, y: item.y, w: 0, h: 0 } : null;
    out.set(item.id, b);
    return b;
  };
  for (const item of items) walk(item);
  return out;
}

/** Items a culled board still draws wherever they are. */
export function alwaysDrawnKind(item: CanvasItem): boolean {
  if (item.type === "gen" || item.type === "adjust") return true;
  if (Array.isArray(item.maskIds) && item.maskIds.length > 0) return true;
  return item.type === "text" && !!item.path && typeof item.path === "object";
}

/** The top-level item of each id (itself when it has no parent it can find). */
function topOf(items: readonly CanvasItem[]): (id: string) => string {
  const parent = new Map<string, string | null>();
  for (const i of items) if (!parent.has(i.id)) parent.set(i.id, parentOf(i));
  return (id) => {
    let at = id;
    for (let n = 0; n < 256; n++) {
      const p = parent.get(at);
      if (!p || !parent.has(p)) return at;
      at = p;
    }
    return at;
  };
}

/** What culling needs of a list, worked out once per list. */
export interface CullIndex {
  count: number;
  bounds: ReadonlyMap<string, Box | null>;
  top: (id: string) => string;
  /** Top-level items, in list order. */
  tops: readonly CanvasItem[];
  /** Top-level ids always drawn for what they hold. */
  always: ReadonlySet<string>;
}

const indexes = new WeakMap<readonly CanvasItem[], CullIndex>();

export function cullIndex(items: readonly CanvasItem[]): CullIndex {
  const known = indexes.get(items);
  if (known) return known;
  const top = topOf(items);
  const always = new Set<string>();
  const tops: CanvasItem[] = [];
  for (const item of items) {
    if (alwaysDrawnKind(item)) always.add(top(item.id));
    if (top(item.id) === item.id) tops.push(item);
  }
  const made: CullIndex = { count: items.length, bounds: boundsIndex(items), top, tops, always };
  indexes.set(items, made);
  return made;
}

/**
 * Ids of the top-level items to draw over the visible board area, with the
 * top-level items of `keep` (selection, edited text or path, hovered item,
 * mask target); null when the board is small enough to draw everything.
 */
export function drawnTopLevel(index: CullIndex, visible: Box, keep: Iterable<string>): Set<string> | null {
  if (index.count < CULL_FROM) return null;
  const area = drawnArea(visible);
  const out = new Set<string>(index.always);
  for (const id of keep) out.add(index.top(id));
  for (const item of index.tops) {
    const b = index.bounds.get(item.id);
    if (!b || boxesMeet(b, area)) out.add(item.id);
  }
  return out;
}
