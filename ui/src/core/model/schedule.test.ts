import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { addDayKey, daysBetween, dayKey, weekStartOf, parseDayKey } from "../days";
import type { Rec } from "./types";
import {
  formatHours,
  isDueToday,
  isScheduledOverdue,
  loggedMinutes,
  mayOccurBetween,
  minutesByDay,
  taskHoursOn,
  taskOccursOn,
  taskTimeOn,
} from "./schedule";
import { restoreTimeZone } from "../../testing/timeZone";

// 2026-03-27 is a Friday; Berlin moves its clocks on Sunday the 29th.
const FRI = "2026-03-27";
const SAT = "2026-03-28";
const SUN = "2026-03-29";
const MON = "2026-03-30";
const WEEKEND_OFF = (day: string) => (parseDayKey(day).getDay() % 6 === 0 ? 0 : 6);
const occursOn = (task: Rec, days: string[], cap?: (d: string) => number) => days.filter((d) => taskOccursOn(task, d, cap));

const savedTz = process.env.TZ;
afterAll(() => {
  restoreTimeZone(savedTz);
});

describe.each(["Asia/Novosibirsk", "Europe/Berlin"])("in %s", (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it("counts days over local midnights and starts weeks on Monday", () => {
    // The zone is really in force: Berlin's Sunday is 23 hours long.
    const sunday = parseDayKey(MON).getTime() - parseDayKey(SUN).getTime();
    expect(sunday).toBe(zone === "Europe/Berlin" ? 23 * 3_600_000 : 24 * 3_600_000);
    expect(daysBetween(FRI, MON)).toBe(3);
    expect(addDayKey(SAT, 2)).toBe(MON);
    expect(dayKey(weekStartOf(parseDayKey(SUN)))).toBe("2026-03-23");
  });

  it.each<[string, Rec, string[], ((d: string) => number) | undefined, string[]]>([
    ["skip wins over forced", { repeat: { freq: "daily" }, date: FRI, perDay: { [SAT]: { skip: true, forced: true } } }, [FRI, SAT], undefined, [FRI]],
    [
      "weekly Mon and Wed until a Wednesday, plus a forced Friday",
      { date: "2026-03-23", repeat: { freq: "weekly", days: [0, 2], until: "2026-04-01" }, perDay: { [FRI]: { forced: true } } },
      ["2026-03-22", "2026-03-23", "2026-03-24", "2026-03-25", FRI, MON, "2026-04-01", "2026-04-06"],
      undefined,
      ["2026-03-23", "2026-03-25", FRI, MON, "2026-04-01"],
    ],
    ["weekly without a date never occurs", { repeat: { freq: "weekly", days: [0, 1, 2, 3, 4, 5, 6] } }, [FRI, SAT], undefined, []],
    ["a daily repeat occurs on a day off", { date: FRI, repeat: { freq: "daily" } }, [FRI, SAT, SUN], WEEKEND_OFF, [FRI, SAT, SUN]],
    ["Friday to Monday skips the days off", { date: FRI, endDate: MON }, [FRI, SAT, SUN, MON], WEEKEND_OFF, [FRI, MON]],
    ["with includeWeekends it runs all four", { date: FRI, endDate: MON, includeWeekends: true }, [FRI, SAT, SUN, MON], WEEKEND_OFF, [FRI, SAT, SUN, MON]],
    ["workDays [5] is the Saturday alone", { date: FRI, endDate: MON, workDays: [5] }, [FRI, SAT, SUN, MON], () => 6, [SAT]],
    ["without a capacity no day is off", { date: FRI, endDate: MON }, [FRI, SAT, SUN, MON], undefined, [FRI, SAT, SUN, MON]],
    [
      "a single-day slot on Saturday beats the day off of a multi-day slot",
      { date: FRI, slots: [{ id: "a", date: FRI, endDate: MON }, { id: "b", date: SAT, endDate: null }] },
      [FRI, SAT, SUN, MON],
      WEEKEND_OFF,
      [FRI, SAT, MON],
    ],
  ])("%s", (_name, task, days, cap, expected) => {
    expect(occursOn(task, days, cap)).toEqual(expected);
  });

  it("takes day overrides of times one side at a time", () => {
    const task = { date: FRI, startMin: 540, endMin: 600, perDay: { [FRI]: { startMin: 840, endMin: 930 }, [SAT]: { startMin: 560 } } };
    expect(taskTimeOn(task, FRI)).toEqual({ s: 840, e: 930 });
    expect(taskHoursOn(task, FRI)).toBe(1.5);
    expect(taskTimeOn(task, SUN)).toEqual({ s: 540, e: 600 });
    expect(taskHoursOn(task, SUN)).toBe(1);
    expect(taskTimeOn(task, SAT)).toEqual({ s: 560, e: 600 });
    expect(taskHoursOn(task, SAT)).toBe(0.7);
    expect(taskHoursOn({ startMin: 600, endMin: 650 }, FRI)).toBe(0.8);
    expect(taskHoursOn({ date: FRI, endDate: MON, estimate: 2.5 }, SAT)).toBe(2.5);
  });

  it("adds logged and timer minutes to their days", () => {
    expect(loggedMinutes({ log: [{ h: 0.5 }, { h: 0.25 }, { h: "x" }] })).toBe(45);
    expect(loggedMinutes({ logMinutes: 90, log: [] })).toBe(90);
    const closedAt = new Date(2026, 2, 5, 0, 30).toISOString();
    expect(minutesByDay({ doneAt: closedAt, spentMinutes: 30, log: [{ d: "2026-03-01", h: 1 }] })).toEqual({
      "2026-03-01": 60,
      "2026-03-05": 30,
    });
    expect(minutesByDay({ doneAt: closedAt, logMinutes: 20, log: [{ d: "2026-03-01", h: 1 }] })).toEqual({ "2026-03-05": 20 });
    expect(minutesByDay({ log: [{ h: 2 }] })).toEqual({});
  });

  it("tells overdue and due-today tasks", () => {
    expect(isScheduledOverdue({ date: FRI, endDate: SAT }, MON)).toBe(true);
    expect(isScheduledOverdue({ date: FRI, endDate: MON }, MON)).toBe(false);
    expect(isScheduledOverdue({ date: FRI, repeat: { freq: "daily" } }, MON)).toBe(false);
    expect(isDueToday({ date: FRI, repeat: { freq: "daily" }, perDay: { [MON]: { done: true } } }, undefined, MON)).toBe(false);
    expect(isDueToday({ date: FRI }, undefined, MON)).toBe(true);
  });
});

it.each([
  [1.5, "1ч 30м"],
  [0.25, "15м"],
  [2, "2ч"],
  [0, "0ч"],
  [undefined, "0ч"],
])("formatHours(%s) is %s", (hours, text) => {
  expect(formatHours(hours)).toBe(text);
});

// The week view leaves out the tasks this rules out, so a false here must
// mean the task occurs on none of the days.
describe("a task that may occur between two days", () => {
  const week = Array.from({ length: 7 }, (_, i) => addDayKey(MON, i));
  const [from, to] = [week[0]!, week[6]!];
  it.each<[string, Rec, boolean]>([
    ["a day before the week", { date: SUN }, false],
    ["on the week's last day", { date: to }, true],
    ["the day after it", { date: addDayKey(to, 1) }, false],
    ["a run from before the week into it", { date: FRI, endDate: MON }, true],
    ["a run that ends before it", { date: FRI, endDate: SUN }, false],
    ["an empty end: the start day alone", { date: SUN, endDate: "" }, false],
    ["no date", { title: "x" }, false],
    ["a slot inside the week, its date outside", { date: FRI, slots: [{ id: "a", date: FRI }, { id: "b", date: addDayKey(MON, 2), startMin: 60, endMin: 120 }] }, true],
    ["slots outside, its date inside", { date: MON, slots: [{ id: "a", date: FRI }] }, false],
    ["a slot over several days into the week", { slots: [{ id: "a", date: SAT, endDate: addDayKey(MON, 1) }] }, true],
    ["a repeat that starts later, forced onto a day of the week", { date: "2026-05-01", repeat: { freq: "daily" }, perDay: { [MON]: { forced: true } } }, true],
  ])("%s", (_name, task, may) => {
    expect(mayOccurBetween(task, from, to)).toBe(may);
    expect(occursOn(task, week).length > 0).toBe(may);
  });
});
