// After a change of the statistics: write what they now unlock, then
// announce it a moment later with the chime.
import { useEffect, useMemo } from "react";
import type { KestrixDocument } from "../../core/model/types";
import type { AppStore } from "../../core/store/appStore";
import { playAchievementChime, toast } from "../../frame";
import { achievementStats, unlockAchievements, unlockNotice, type AchievementStats } from "./achievements";

export const ANNOUNCE_MS = 900;

export interface CheckDeps {
  doc(): KestrixDocument | null;
  quickSave(fn: (doc: KestrixDocument) => KestrixDocument): void;
  notify(text: string): void;
  chime(): void;
}

/** Unlocks and schedules the notice; gives the timer to cancel, or null when nothing was new. */
export function checkAchievements(stats: AchievementStats, deps: CheckDeps): ReturnType<typeof setTimeout> | null {
  const current = deps.doc();
  const found = current && unlockAchievements(current, stats);
  if (!found) return null;
  deps.quickSave((doc) => unlockAchievements(doc, stats)?.data ?? doc);
  const text = unlockNotice(found.unlocked);
  return setTimeout(() => {
    deps.chime();
    deps.notify(text);
  }, ANNOUNCE_MS);
}

/** The manage area's clock: statistics recomputed only when what they read changes. */
export function useAchievementClock(store: AppStore, data: KestrixDocument | null): void {
  const stats = useMemo(
    () => (data ? achievementStats(data) : null),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [data?.tasks, data?.archive, data?.projects, data?.notes, data?.settings.spinCount, data?.settings.planCount],
  );
  useEffect(() => {
    if (!stats) return;
    // The notice is not cancelled by a later change: the unlock it tells of is already written.
    checkAchievements(stats, {
      doc: () => store.getState().data,
      quickSave: (fn) => void store.getState().quickSave(fn),
      notify: (text) => toast(text),
      chime: playAchievementChime,
    });
  }, [stats, store]);
}
