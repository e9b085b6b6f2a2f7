import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadLanguage, withLanguage } from "../../core/texts";
import type { Rec } from "../../core/model/types";
import { axisStep, collectStats, countedDays, labelEvery, periodStart, shiftPeriod } from "./statsModel";
import { headlineCards, overDaysText, periodLabel, statsNum } from "./statsText";
import { restoreTimeZone } from "../../testing/timeZone";

const savedTz = process.env.TZ;
afterAll(() => {
  restoreTimeZone(savedTz);
});

// A local wall-clock time as the UTC stamp the document stores.
const localStamp = (day: string, hour: number): string => {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(y!, m! - 1, d!, hour, 0).toISOString();
};
const doneTask = (id: string, day: string, hour = 12): Rec => ({ id, title: id, done: true, doneAt: localStamp(day, hour) });

describe.each(["Asia/Novosibirsk", "America/Los_Angeles"])("in %s", (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it("counts nothing for a period that starts after today", () => {
    const tasks = [{ id: "a", date: "2026-05-03", estimate: 3, projectId: "p" }, doneTask("b", "2026-04-02")];
    const s = collectStats({ tasks, archive: [] }, { kind: "month", start: "2026-05-01", today: "2026-04-20" });
    expect(s).toEqual({ dayCount: 0, planH: 0, factH: 0, done: 0, donePrev: 0, overDays: [], days: [], byProject: [] });
    const cards = headlineCards(s, "month");
    expect(cards.map((c) => c.note)).toEqual(["за 0 дней", "плана не было", "0 к прошлому месяцу", "не было"]);
    expect(cards.map((c) => c.tone)).toEqual(["muted", "muted", "muted", "muted"]);
  });

  it.each([
    // today, period start, done days, expected dayCount, done, donePrev
    ["the 10th: ten days against the 1st to the 10th before", "2026-04-10", "2026-04-01", ["2026-03-01", "2026-03-10", "2026-03-11", "2026-04-10"], 10, 1, 2],
    ["the 31st after a 30-day month: the stretch ends on the 30th", "2026-05-31", "2026-05-01", ["2026-04-01", "2026-04-30", "2026-05-31"], 31, 1, 2],
    ["a week on its Wednesday", "2026-04-15", "2026-04-13", ["2026-04-06", "2026-04-08", "2026-04-09", "2026-04-13"], 3, 1, 2],
  ])("%s", (_name, today, start, doneDays, dayCount, done, donePrev) => {
    const kind = start === "2026-04-13" ? "week" : "month";
    const tasks = doneDays.map((d, i) => doneTask(`t${i}`, d));
    const s = collectStats({ tasks, archive: [] }, { kind, start, today });
    expect([s.dayCount, s.done, s.donePrev]).toEqual([dayCount, done, donePrev]);
  });

  it("counts a task done at 01:00 local time on its local day", () => {
    const tasks = [doneTask("early", "2026-04-05", 1), doneTask("late", "2026-04-04", 23)];
    const s = collectStats({ tasks, archive: [] }, { kind: "week", start: "2026-03-30", today: "2026-04-05" });
    expect(s.done).toBe(2);
    const next = collectStats({ tasks, archive: [] }, { kind: "week", start: "2026-04-06", today: "2026-04-12" });
    expect(next.done).toBe(0);
    expect(next.donePrev).toBe(2);
  });

  it("marks a day over maxHours only above it, and rounds to tenths", () => {
    const tasks = [
      { id: "a", date: "2026-04-01", estimate: 8, projectId: "p" },
      { id: "b", date: "2026-04-02", estimate: 8.1, projectId: "p" },
      { id: "c", date: "2026-04-03", startMin: 600, endMin: 620, projectId: "q" },
      { id: "d", title: "no date", estimate: 5, log: [{ id: "l", d: "2026-04-02", h: 1.25 }] },
    ];
    const s = collectStats({ tasks, archive: [] }, { kind: "week", start: "2026-03-30", today: "2026-04-05", maxHours: 8 });
    expect(s.overDays).toEqual(["2026-04-02"]);
    expect(s.days.map((d) => d.plan)).toEqual([0, 0, 8, 8.1, 0.3, 0, 0]);
    expect(s.planH).toBe(16.4);
    expect(s.factH).toBe(1.3);
    expect(s.byProject).toEqual([
      { id: "p", plan: 16.1, fact: 0 },
      { id: "_none", plan: 0, fact: 1.3 },
      { id: "q", plan: 0.3, fact: 0 },
    ]);
  });

  it("takes archived tasks for actual hours and done counts, never plan", () => {
    const archive = [{ id: "x", title: "old", projectId: "p", date: "2026-04-02", estimate: 6, doneAt: localStamp("2026-04-02", 10), logMinutes: 90, spentMinutes: 30 }];
    const s = collectStats({ tasks: [], archive }, { kind: "month", start: "2026-04-01", today: "2026-04-30" });
    expect([s.planH, s.factH, s.done]).toEqual([0, 2, 1]);
    expect(s.byProject).toEqual([{ id: "p", plan: 0, fact: 2 }]);
    expect(s.days.find((d) => d.ds === "2026-04-02")).toEqual({ ds: "2026-04-02", plan: 0, fact: 2 });
  });

  it("plans repeating and slotted tasks on their own counted days", () => {
    const tasks = [
      { id: "r", date: "2026-04-01", estimate: 1, repeat: { freq: "weekly", days: [0] } },
      { id: "s", slots: [{ id: "s1", date: "2026-03-31", endDate: "2026-04-02", startMin: 600, endMin: 720 }], date: "2026-03-31", endDate: "2026-04-02" },
    ];
    const s = collectStats({ tasks, archive: [] }, { kind: "month", start: "2026-04-01", today: "2026-04-14" });
    expect(s.days.filter((d) => d.plan > 0).map((d) => [d.ds, d.plan])).toEqual([
      ["2026-04-01", 2],
      ["2026-04-02", 2],
      ["2026-04-06", 1],
      ["2026-04-13", 1],
    ]);
  });
});

describe("periods, scales and words", () => {
  it.each([
    ["week", "2026-03-05", "2026-03-02", "2026-02-23", "2 — 8 марта"],
    ["week", "2026-03-01", "2026-02-23", "2026-02-16", "23 февраля — 1 марта"],
    ["month", "2026-03-31", "2026-03-01", "2026-02-01", "Март 2026"],
    ["quarter", "2026-08-15", "2026-07-01", "2026-04-01", "III квартал 2026"],
  ] as const)("%s of %s starts %s, the one before %s, labelled %s", (kind, day, start, prev, label) => {
    expect(periodStart(kind, day)).toBe(start);
    expect(shiftPeriod(kind, start, -1)).toBe(prev);
    expect(periodLabel(kind, start)).toBe(label);
  });

  it.each([
    [9, 2.5],
    [4500, 1125],
    [0, 1],
    [4, 1],
    [41, 20],
    [4000, 1000],
  ])("a largest value of %s gives the step %s", (m, step) => {
    expect(axisStep(m)).toBe(step);
  });

  it.each([
    ["quarter", "2026-01-01", 7],
    ["month", "2026-04-01", 2],
    ["week", "2026-04-06", 1],
  ] as const)("a %s labels every k-th day", (kind, start, k) => {
    expect(labelEvery(countedDays(kind, start, "2027-01-01").length)).toBe(k);
  });

  it("writes numbers and over days the page's way", async () => {
    await loadLanguage("en");
    expect([statsNum(7.5), statsNum(8), statsNum(7.46), statsNum(0)]).toEqual(["7,5", "8", "7,5", "0"]);
    expect(withLanguage("en", () => statsNum(7.5))).toBe("7.5");
    expect(overDaysText(["2026-03-03", "2026-03-05", "2026-03-09"])).toBe("3, 5 и 9 марта");
    expect(overDaysText(["2026-02-27", "2026-03-02"])).toBe("27 февраля и 2 марта");
    expect(overDaysText(["2026-03-01", "2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05"])).toBe("1, 2, 3 и 4 марта…");
  });

  it("colours the cards by the figures", () => {
    const base = { dayCount: 21, planH: 10, factH: 12, done: 5, donePrev: 3, overDays: ["2026-03-03"], days: [], byProject: [] };
    const cards = headlineCards(base, "week");
    expect(cards.map((c) => [c.value, c.note, c.tone])).toEqual([
      ["10", "за 21 день", "muted"],
      ["12", "120% плана", "danger"],
      ["5", "+2 к прошлой неделе", "success"],
      ["1", "3 марта", "danger"],
    ]);
  });
});
