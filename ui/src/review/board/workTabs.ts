// The works of a still session as the notes panel and the works strip name
// them: a picture by its name without the exchange version's prefix (else
// by its place), a frame shown whole as "Весь фрейм" (or by its name among
// several frames), its background as "Фон", its parts by number.
import { t, translate } from "../../core/texts";
import type { ReviewSession, ReviewVersion } from "../model/session";
import { frameGroups, isBackground, isFramed } from "./groups";
import { boardTiles, ROW_BAND } from "./tiles";

export interface WorkTab {
  versionId: string;
  label: string;
  count: number;
}

const PREFIX = /^v\d+ · /;
export const workName = (v: Pick<ReviewVersion, "name">, place: number): string => v.name.replace(PREFIX, "") || translate("review.work_unnamed", { v0: place });

export function workTabs(s: ReviewSession): WorkTab[] {
  const count = (v: ReviewVersion): number => v.comments.length;
  if (!isFramed(s)) return s.versions.filter((v) => v.kind === "image").map((v, i) => ({ versionId: v.id, label: workName(v, i + 1), count: count(v) }));
  const groups = frameGroups(s);
  const frames = groups.filter((g) => g.groupId !== null);
  const several = frames.length > 1;
  const out: WorkTab[] = [];
  let place = 0;
  for (const g of groups) {
    const frameName = g.full ? workName(g.full, place + 1) : "";
    const partLabel = (n: number): string => (several && frameName ? `${frameName} · ${n}` : String(n));
    if (g.groupId === null) {
      for (const v of g.list) out.push({ versionId: v.id, label: workName(v, ++place), count: count(v) });
      continue;
    }
    if (g.full && g.mode === "full") {
      place += 1;
      out.push({ versionId: g.full.id, label: several ? frameName : t("works.tab_whole"), count: count(g.full) });
      const bg = g.items.find(isBackground);
      if (bg) out.push({ versionId: bg.id, label: t("works.tab_bg"), count: count(bg) });
      g.items.filter((v) => !isBackground(v)).forEach((v, i) => out.push({ versionId: v.id, label: partLabel(i + 1), count: count(v) }));
    } else g.list.forEach((v, i) => (place += 1, out.push({ versionId: v.id, label: partLabel(i + 1), count: count(v) })));
  }
  return out;
}

/** The works in the board's reading order (rows, then left to right), for stepping with the arrow keys. */
export function boardOrder(s: ReviewSession): string[] {
  const row = (y: number, h: number): number => Math.round((y + h / 2) / ROW_BAND);
  return boardTiles(s)
    .sort((a, b) => row(a.y, a.h) - row(b.y, b.h) || a.x - b.x)
    .map((tile) => tile.ver.id);
}
