// Where the playhead goes for the composition-mode commands; every answer
// is on the frame grid and not below 0.
import { clipEnd, frameRound } from "../../montage/cliptime";
import type { WorkingTimeline } from "../../montage/types";
import { contentEnd } from "../timeline/layout";
import { rateOf } from "./layerTime";
import { idSet } from "../../montage/idSet";

export type PlayheadMove = "start" | "end" | "prev" | "next" | "prev10" | "next10" | "layerIn" | "layerOut" | "workStart" | "workEnd";

/** The new playhead time, or null when the move has nothing to go to. */
export function playheadTarget(how: PlayheadMove, tl: WorkingTimeline, selection: readonly string[], t: number): number | null {
  const step = 1 / rateOf(tl);
  const chosen = idSet(selection);
  const first = tl.clips.find((c) => chosen.has(c.id));
  let to: number | null;
  switch (how) {
    case "start":
      to = 0;
      break;
    case "end":
      to = Math.max(0, contentEnd(tl) - step);
      break;
    case "prev":
    case "next":
    case "prev10":
    case "next10":
      to = t + (how.startsWith("prev") ? -1 : 1) * (how.endsWith("10") ? 10 : 1) * step;
      break;
    case "layerIn":
      to = first ? first.at : null;
      break;
    case "layerOut":
      to = first ? Math.max(first.at, clipEnd(first) - step) : null;
      break;
    case "workStart":
      to = tl.range ? tl.range.a : null;
      break;
    case "workEnd":
      to = tl.range ? tl.range.b : null;
      break;
  }
  return to === null ? null : Math.max(0, frameRound(to, tl.fps));
}
