// Which local videos on a board hold a player. Each player keeps its decoded
// picture (a 4K one several hundred megabytes), so the board keeps no more of
// them than the editor's live budget, weighed the same way; the rest show
// their still and name.
import { fileWeight, liveClips, type BudgetClip } from "../../media/viewer/liveBudget";
import type { Box } from "../model/types";
import { boxesMeet, drawnArea } from "./cull";

export interface BoardVideo {
  id: string;
  box: Box;
  /** What its decoded size is noted under: the item's `src`. */
  file: string;
  /** Played by the user: keeps its player wherever it is. */
  playing: boolean;
  /** Holds a player now: a little nearer than it is, so a pan at the edge of the budget does not swap players back and forth. */
  held: boolean;
}

/** Until its first picture tells its size, a file counts as 4K: a board of unknown large files never opens more players than it can keep. */
const UNSEEN_SOURCE = { w: 3840, h: 2160 };

/** A held card ranks as if this much nearer. */
const HELD_NEARER = 0.8;

export const videoWeight = (file: string): number => fileWeight(file, UNSEEN_SOURCE);

const centreOf = (b: Box) => ({ x: b.x + b.w / 2, y: b.y + b.h / 2 });

function rankedByDistance(cards: readonly BoardVideo[], visible: Box): BoardVideo[] {
  const c = centreOf(visible);
  const dist = (v: BoardVideo) => {
    const m = centreOf(v.box);
    return Math.hypot(m.x - c.x, m.y - c.y) * (v.held ? HELD_NEARER : 1);
  };
  return cards
    .map((v) => ({ v, d: dist(v) }))
    .sort((a, b) => a.d - b.d)
    .map((e) => e.v);
}

/**
 * The ids that hold a player over the visible board area: cards outside the
 * drawn area (the visible one grown by half its size each side) let go; of
 * the rest, the nearest to the view's centre take the budget; a playing card
 * always keeps its own.
 */
export function videoPlayers(cards: readonly BoardVideo[], visible: Box, max: number, weigh: (file: string) => number = videoWeight): Set<string> {
  const area = drawnArea(visible);
  const near = rankedByDistance(
    cards.filter((v) => v.playing || boxesMeet(v.box, area)),
    visible,
  );
  // The budget's own ranking: playing cards first, then paint order, which here is nearness.
  const clips: BudgetClip[] = near.map((v, i) => ({ id: v.id, audible: v.playing, selected: false, warm: false, paint: near.length - i, weight: weigh(v.file) }));
  const live = liveClips(clips, max);
  for (const v of near) if (v.playing) live.add(v.id);
  return live;
}
