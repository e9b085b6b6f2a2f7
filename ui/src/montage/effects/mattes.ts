// Track mattes: a layer cut by the alpha or luma of another layer, the one
// directly above it ("above") or a named clip ("clip").
import type { Composition, TimelineClip } from "../types";

export const matteTypes = ["alpha", "alphaInv", "luma", "lumaInv"] as const;
export type MatteType = (typeof matteTypes)[number];

type Comp = Pick<Composition, "tracks" | "clips">;

const rank = (c: TimelineClip): number => (typeof c.z === "number" ? c.z : Infinity);

/** A layer that can lend its picture: on a shown video track, not hidden, not a control layer. */
function lends(comp: Comp, c: TimelineClip): boolean {
  const track = comp.tracks.find((t) => t.id === c.trackId);
  return !!track && track.kind === "video" && !track.hidden && !c.hidden && c.gen?.type !== "ctrl";
}

export function matteTypeOf(clip: Pick<TimelineClip, "trkMat">): MatteType {
  const t = clip.trkMat?.type;
  return (matteTypes as readonly string[]).includes(t ?? "") ? (t as MatteType) : "alpha";
}

/** The clip used as the track matte of `clip`, with its type, or null. */
export function matteSourceOf(comp: Comp, clip: TimelineClip): { clip: TimelineClip; type: MatteType } | null {
  const m = clip.trkMat;
  if (!m) return null;
  let src: TimelineClip | undefined;
  if (m.from === "clip") {
    src = comp.clips.find((c) => c.id === m.srcId && c.id !== clip.id);
  } else {
    // The nearest lending layer in front of it: the highest rank below its own.
    const own = rank(clip);
    for (const c of comp.clips) if (c.id !== clip.id && rank(c) < own && lends(comp, c) && (!src || rank(c) > rank(src))) src = c;
  }
  return src ? { clip: src, type: matteTypeOf(clip) } : null;
}

/** The layers that use `clip` as their matte. */
export function matteUsersOf(comp: Comp, clip: TimelineClip): TimelineClip[] {
  return comp.clips.filter((c) => c.trkMat && matteSourceOf(comp, c)?.clip.id === clip.id);
}
