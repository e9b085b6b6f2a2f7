// A board's change laid onto a newer text of its page, item by item: what
// this board changed, added or deleted since `base` wins, everything else is
// taken from `theirs`. Used when a board in the middle of a drag or a text
// edit could not read the other board's save at once.
import type { CanvasDoc, CanvasItem } from "./types";

const same = (a: unknown, b: unknown): boolean => a === b || JSON.stringify(a) === JSON.stringify(b);

/** The ids of `list` in their order, kept only where `keep` has them. */
const orderOf = (list: readonly CanvasItem[], keep: ReadonlySet<string>): string[] => list.map((i) => i.id).filter((id) => keep.has(id));

/** Puts each item of `extra` after the nearest item before it in `order`; at the start when none is there. */
function weave(skeleton: CanvasItem[], extra: readonly CanvasItem[], order: readonly CanvasItem[]): CanvasItem[] {
  const out = [...skeleton];
  for (const item of extra) {
    const at = order.findIndex((i) => i.id === item.id);
    let index = 0;
    for (let k = at - 1; k >= 0; k -= 1) {
      const found = out.findIndex((i) => i.id === order[k]!.id);
      if (found >= 0) {
        index = found + 1;
        break;
      }
    }
    out.splice(index, 0, item);
  }
  return out;
}

function rebaseItems(base: readonly CanvasItem[], ours: readonly CanvasItem[], theirs: readonly CanvasItem[]): CanvasItem[] {
  const was = new Map(base.map((i) => [i.id, i]));
  const mine = new Map(ours.map((i) => [i.id, i]));
  const other = new Map(theirs.map((i) => [i.id, i]));
  const changed = new Set(ours.filter((i) => !same(was.get(i.id), i)).map((i) => i.id));
  const deleted = new Set(base.filter((i) => !mine.has(i.id)).map((i) => i.id));
  // An item the other board deleted comes back only when this board changed it since.
  const pick = (id: string): CanvasItem | undefined => (changed.has(id) ? mine.get(id) : deleted.has(id) ? undefined : other.get(id));

  const shared = new Set(base.map((i) => i.id).filter((id) => mine.has(id)));
  const reordered = orderOf(base, shared).join("\n") !== orderOf(ours, shared).join("\n");
  // The stacking order follows this board when it reordered items, else the other's.
  const [lead, follow] = reordered ? [ours, theirs] : [theirs, ours];
  const leadIds = new Set(lead.map((i) => i.id));
  const skeleton = lead.map((i) => pick(i.id)).filter((i): i is CanvasItem => i !== undefined);
  const extra = follow.filter((i) => !leadIds.has(i.id)).map((i) => pick(i.id)).filter((i): i is CanvasItem => i !== undefined);
  return weave(skeleton, extra, follow);
}

/** `ours` (a change made from `base`) laid onto `theirs`, a newer text of the same page. */
export function rebaseBoard(base: CanvasDoc, ours: CanvasDoc, theirs: CanvasDoc): CanvasDoc {
  const out: CanvasDoc = { ...theirs };
  for (const key of new Set([...Object.keys(base), ...Object.keys(ours)])) {
    if (key === "items" || same(base[key], ours[key])) continue;
    if (key in ours) out[key] = ours[key];
    else delete out[key];
  }
  out.items = rebaseItems(base.items, ours.items, theirs.items);
  return out;
}
