// Which board items a frame carries: those attached to it (through groups
// too) and those that merely lie on it. Frames and groups are containers,
// never layers; a frame inside the frame is skipped with what it holds.
import { ancestors, byId } from "../model/tree";
import { itemBox } from "../model/readers";
import type { Box, CanvasItem } from "../model/types";

const CONTAINERS = new Set(["frame", "group", "board"]);
export const isContainer = (item: CanvasItem): boolean => CONTAINERS.has(item.type);

export interface FrameContent {
  /** Layers in stacking order (bottom first). */
  items: CanvasItem[];
  /** Frames (or boards) nested in this one; their content is not carried. */
  nested: CanvasItem[];
}

/** Items attached to the frame, children of groups counted, in list order. */
export function frameContent(items: readonly CanvasItem[], frameId: string): FrameContent {
  const index = byId(items);
  const out: FrameContent = { items: [], nested: [] };
  for (const item of items) {
    if (item.id === frameId) continue;
    const up = ancestors(item, items, index);
    const at = up.findIndex((a) => a.id === frameId);
    if (at < 0) continue;
    // A frame between the item and ours owns it.
    const between = up.slice(0, at);
    if (between.some((a) => a.type === "frame" || a.type === "board")) continue;
    if (item.type === "frame" || item.type === "board") out.nested.push(item);
    else if (!isContainer(item)) out.items.push(item);
  }
  return out;
}

export const itemsInFrame = (items: readonly CanvasItem[], frameId: string): CanvasItem[] => frameContent(items, frameId).items;

const overlaps = (a: Box, b: Box): boolean => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/** Items not attached to any frame whose box overlaps the frame's. */
export function itemsByOverlap(items: readonly CanvasItem[], frameId: string): CanvasItem[] {
  const index = byId(items);
  const frame = index.get(frameId);
  if (!frame) return [];
  const box = itemBox(frame);
  return items.filter((item) => {
    if (item.id === frameId || isContainer(item) || item.hidden === true) return false;
    if (ancestors(item, items, index).some((a) => a.type === "frame" || a.type === "board")) return false;
    return overlaps(itemBox(item), box);
  });
}
