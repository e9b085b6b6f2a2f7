// Id lookups for selections and clip lists. A selection is frozen and
// replaced, never changed in place, so its set is made once per array and
// kept beside it: every panel that asks during one redraw shares it, and
// checking each clip against a long selection stays linear.
import type { WorkingTimeline } from "./types";

const sets = new WeakMap<readonly unknown[], ReadonlySet<string>>();

/** The ids of a list as a set; made once per list when the list is frozen, else anew. */
export function idSet(ids: readonly string[]): ReadonlySet<string> {
  if (!Object.isFrozen(ids)) return new Set(ids);
  let set = sets.get(ids);
  if (!set) sets.set(ids, (set = new Set(ids)));
  return set;
}

const clipSets = new WeakMap<readonly unknown[], ReadonlySet<string>>();

/** The ids of the composition's clips, made once per clip list. */
export function clipIdSet(tl: Pick<WorkingTimeline, "clips">): ReadonlySet<string> {
  let set = clipSets.get(tl.clips);
  if (!set) clipSets.set(tl.clips, (set = new Set(tl.clips.map((c) => c.id))));
  return set;
}

/** The clips whose id is in `ids`, in the composition's order. */
export const clipsIn = <C extends { id: string }>(clips: readonly C[], ids: readonly string[]): C[] => {
  const chosen = idSet(ids);
  return clips.filter((c) => chosen.has(c.id));
};
