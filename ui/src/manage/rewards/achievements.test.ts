// @vitest-environment jsdom
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { playAchievementChime, setSoundsEnabled } from "../../frame/sounds";
import { checkAchievements, ANNOUNCE_MS } from "./achievementClock";
import { achievementList, achievementStats, currentStreak } from "./achievements";
import { restoreTimeZone } from "../../testing/timeZone";

const docOf = (fields: Partial<Record<keyof KestrixDocument, unknown>> = {}): KestrixDocument =>
  ({ tasks: [], archive: [], projects: [], notes: [], settings: {}, ...fields }) as unknown as KestrixDocument;
// A completion at a local time, as the store writes it.
const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).toISOString();
const doneAt = (iso: string, extra: Rec = {}): Rec => ({ id: iso, done: true, doneAt: iso, ...extra });

for (const zone of ["Europe/Moscow", "America/Los_Angeles"]) {
  describe(`achievement statistics in ${zone}`, () => {
    const before = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = zone;
    });
    afterAll(() => {
      restoreTimeZone(before);
    });

    it("an empty document has nothing and unlocks nothing", () => {
      const stats = achievementStats(docOf());
      expect(stats).toMatchObject({ doneTotal: 0, bestDay: 0, bestStreak: 0, early: false, night: false, weekend: false, comeback: false, focusMin: 0 });
      expect(achievementList().filter((a) => a.check(stats))).toEqual([]);
    });

    it("counts days, the best day and the best streak", () => {
      const stats = achievementStats(docOf({ tasks: [doneAt(at(2025, 3, 4, 9)), doneAt(at(2025, 3, 4, 18)), doneAt(at(2025, 3, 5, 10))] }));
      expect(stats.byDay).toEqual({ "2025-03-04": 2, "2025-03-05": 1 });
      expect([stats.bestDay, stats.bestStreak, stats.doneTotal]).toEqual([2, 2, 3]);
    });

    it("a week's gap between 1 and 9 March is a comeback", () => {
      const stats = achievementStats(docOf({ tasks: [doneAt(at(2025, 3, 1)), doneAt(at(2025, 3, 9))] }));
      expect([stats.comeback, stats.bestStreak]).toEqual([true, 1]);
    });

    it.each([
      [7, 59, true, false],
      [23, 0, false, true],
      [22, 59, false, false],
    ])("a task finished at %s:%s sets early %s and night %s", (h, m, early, night) => {
      const stats = achievementStats(docOf({ tasks: [doneAt(at(2025, 3, 4, h, m))] }));
      expect([stats.early, stats.night]).toEqual([early, night]);
    });

    it("three repeating ticks count for the best streak but not the current one; an archive record without doneAt counts once", () => {
      const repeating = { id: "r", repeat: { freq: "daily" }, perDay: { "2025-03-03": { done: true }, "2025-03-04": { done: true }, "2025-03-05": { done: true } } };
      const stats = achievementStats(docOf({ tasks: [repeating], archive: [{ id: "old" }] }));
      expect([stats.doneTotal, stats.repeatDone, stats.bestStreak]).toEqual([4, 3, 3]);
      expect(Object.keys(stats.byDay)).toEqual(["2025-03-03", "2025-03-04", "2025-03-05"]);
      expect(currentStreak([repeating], "2025-03-05")).toBe(0);
    });

    it("the current streak starts today, or yesterday while today is open; 00:30 counts for its local day", () => {
      const tasks = [doneAt(at(2025, 3, 9)), doneAt(at(2025, 3, 8))];
      expect(currentStreak(tasks, "2025-03-10")).toBe(2);
      expect(currentStreak([doneAt(at(2025, 3, 10)), doneAt(at(2025, 3, 8))], "2025-03-10")).toBe(1);
      const late = [doneAt(at(2025, 3, 10, 0, 30)), doneAt(at(2025, 3, 9, 23, 50))];
      expect(currentStreak(late, "2025-03-10")).toBe(2);
      expect(achievementStats(docOf({ tasks: late })).byDay).toEqual({ "2025-03-09": 1, "2025-03-10": 1 });
    });
  });
}

describe("unlocking", () => {
  it("three unlocks at once write all three and give one notice with +2 after 900 ms; with sounds off nothing plays", () => {
    vi.useFakeTimers();
    const contexts = vi.fn();
    vi.stubGlobal("AudioContext", contexts);
    setSoundsEnabled(false);
    try {
      // First step, Two days, Triple hit: three tasks on one day and one the day after.
      let doc = docOf({ tasks: [doneAt(at(2025, 3, 4, 9)), doneAt(at(2025, 3, 4, 10)), doneAt(at(2025, 3, 4, 11)), doneAt(at(2025, 3, 5))] });
      const notices: string[] = [];
      const deps = {
        doc: () => doc,
        quickSave: (fn: (d: KestrixDocument) => KestrixDocument) => {
          doc = fn(doc);
        },
        notify: (text: string) => notices.push(text),
        chime: playAchievementChime,
      };
      const stats = achievementStats(doc);
      expect(checkAchievements(stats, deps)).not.toBeNull();
      expect(Object.keys(doc.settings.achievements as object)).toEqual(["first", "s2", "d3"]);
      vi.advanceTimersByTime(ANNOUNCE_MS - 1);
      expect(notices).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(notices).toEqual(["🌱 Ачивка: Первый шаг +2"]);
      expect(contexts).not.toHaveBeenCalled();
      expect(checkAchievements(stats, deps)).toBeNull();
    } finally {
      setSoundsEnabled(true);
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});

describe("praise", () => {
  it("both lists hold 580 lines, none empty or repeated, and a pick comes from the interface language", async () => {
    const { PRAISE_EN, PRAISE_RU } = await import("./praiseLines");
    const { pickPraise } = await import("./praise");
    const { setLanguage } = await import("../../core/texts");
    expect([PRAISE_RU.length, PRAISE_EN.length]).toEqual([580, 580]);
    expect(new Set(PRAISE_RU).size).toBe(580);
    expect([...PRAISE_RU, ...PRAISE_EN].every((line) => line.trim() !== "")).toBe(true);
    expect(await pickPraise(() => 0)).toBe(PRAISE_RU[0]);
    await setLanguage("en");
    try {
      expect(await pickPraise(() => 0.9999)).toBe(PRAISE_EN.at(-1));
    } finally {
      setLanguage("ru");
    }
  });
});

describe("prizes", () => {
  it("lists 90 prizes with an icon, a title and a description each, and 60 achievements with unique ids", async () => {
    const { rewardList } = await import("./rewards");
    const prizes = rewardList();
    expect(prizes).toHaveLength(90);
    expect(prizes.every((p) => p.i !== "" && p.t !== "" && !p.t.startsWith("reward.") && p.d !== "" && !p.d.startsWith("reward."))).toBe(true);
    expect(prizes[8]).toEqual({ t: "Джекпот", i: "🏆", d: "Редкий выигрыш. Сегодня ты был лучшей версией себя." });
    const list = achievementList();
    expect(new Set(list.map((a) => a.id)).size).toBe(60);
    expect(list.every((a) => !a.t.startsWith("ach.") && !a.d.startsWith("ach."))).toBe(true);
  });
});

describe("statistics after a change", () => {
  it("count only what the new document holds when records are removed, replaced and added", () => {
    const a = doneAt(at(2025, 3, 4));
    const b = doneAt(at(2025, 3, 5));
    const c = doneAt(at(2025, 3, 6));
    expect(achievementStats(docOf({ tasks: [a, b, c] })).bestStreak).toBe(3);
    const reopened = { ...c, done: false, doneAt: null };
    const stats = achievementStats(docOf({ tasks: [a, reopened, doneAt(at(2025, 3, 9))], archive: [b] }));
    expect(stats.byDay).toEqual({ "2025-03-04": 1, "2025-03-05": 1, "2025-03-09": 1 });
    expect([stats.doneTotal, stats.bestStreak, stats.comeback]).toEqual([3, 2, false]);
    expect(achievementStats(docOf()).doneTotal).toBe(0);
  });
});
