// The mask commands on the item list: the top-most of a selection becomes
// the others' mask, a mask is unlinked from one item or released from the
// selection, broken masks are removed, and the mask tools' choice of the
// item they draw on. Each answers a new list, or a refusal text.
import { cleanMasks, orphanMasks } from "../model/maskHealth";
import { displayName } from "../model/readers";
import { descendantIds } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { canCarryMasks } from "./clip";

export type Outcome = { items: CanvasItem[]; message?: string } | { refused: string };

const withoutKeys = (item: CanvasItem, ...keys: string[]): CanvasItem => {
  const out: CanvasItem = { ...item };
  for (const k of keys) delete out[k];
  return out;
};

const idsOf = (item: CanvasItem): string[] => (Array.isArray(item.maskIds) ? item.maskIds.filter((v): v is string => typeof v === "string") : []);

/** The item with `ids` removed from its `maskIds`; the key goes when the list is left empty. */
function unlisted(item: CanvasItem, ids: ReadonlySet<string>): CanvasItem {
  const had = idsOf(item);
  if (!had.some((id) => ids.has(id))) return item;
  const left = had.filter((id) => !ids.has(id));
  return left.length ? { ...item, maskIds: left } : withoutKeys(item, "maskIds");
}

const stopBeingMask = (item: CanvasItem): CanvasItem => withoutKeys(item, "mask", "maskMode");

/** Use as mask: the top-most selected item masks every other selected one (for a group, every non-group item inside). */
export function useAsMask(items: readonly CanvasItem[], selected: readonly string[]): Outcome {
  const chosen = new Set(selected);
  const picked = items.filter((i) => chosen.has(i.id));
  if (picked.length < 2) return { refused: cvText("mask.need_two") };
  const top = picked[picked.length - 1]!;
  const targets = new Set<string>();
  for (const item of picked.slice(0, -1)) {
    if (item.type !== "group") {
      targets.add(item.id);
      continue;
    }
    const inside = descendantIds(item.id, items);
    for (const i of items) if (inside.has(i.id) && i.type !== "group") targets.add(i.id);
  }
  const out = items.map((item) => {
    if (item.id === top.id) return { ...item, mask: true, maskIds: [] };
    if (!targets.has(item.id) || !canCarryMasks(item)) return item;
    const ids = idsOf(item);
    return ids.includes(top.id) ? item : { ...item, maskIds: [...ids, top.id] };
  });
  return { items: out };
}

/** Mask items that no item lists any more stop being masks. */
function retireUnused(items: CanvasItem[], candidates: ReadonlySet<string>): CanvasItem[] {
  const used = new Set(items.flatMap(idsOf));
  return items.map((i) => (candidates.has(i.id) && i.mask === true && !used.has(i.id) ? stopBeingMask(i) : i));
}

/** The mask leaves the item's list; a mask item nobody uses any more becomes an ordinary item. */
export function unlinkMask(items: readonly CanvasItem[], itemId: string, maskId: string): CanvasItem[] {
  const gone = new Set([maskId]);
  return retireUnused(
    items.map((i) => (i.id === itemId ? unlisted(i, gone) : i)),
    gone,
  );
}

/**
 * Release masks of the selection: selected mask items stop being masks, and
 * their ids and those the selected items list leave every item's list. A
 * mask item left without users becomes an ordinary item again rather than
 * lingering as a broken mask.
 */
export function releaseMasks(items: readonly CanvasItem[], selected: readonly string[]): CanvasItem[] {
  const chosen = new Set(selected);
  const picked = items.filter((i) => chosen.has(i.id));
  const gone = new Set<string>([...picked.filter((i) => i.mask === true).map((i) => i.id), ...picked.flatMap(idsOf)]);
  const out = items.map((i) => unlisted(chosen.has(i.id) && i.mask === true ? stopBeingMask(i) : i, gone));
  return retireUnused(out, gone);
}

/** The health line of the layers panel, or null when every mask has its layer. */
export function orphanNotice(items: readonly CanvasItem[]): string | null {
  const n = orphanMasks(items).length;
  return n > 0 ? cvText("mask.orphans_found", n) : null;
}

/** Removing the broken masks, reported with the count; one undo step for the caller. */
export function removeBrokenMasks(items: readonly CanvasItem[]): Outcome {
  const cleaned = cleanMasks(items);
  return { items: cleaned.items, message: cvText("mask.orphans_removed", cleaned.orphans) };
}

/** The item a mask tool draws on, or why it cannot. */
export function maskTarget(item: CanvasItem): { ok: true } | { refused: string } {
  if (item.locked === true) return { refused: cvText("mask.locked") };
  if (!canCarryMasks(item)) return { refused: cvText("mask.cannot", displayName(item)) };
  return { ok: true };
}
