import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KestrixDocument, Rec } from "../core/model/types";
import { createReminders, DUE_TICK_MS, START_TICK_MS } from "./reminders";

// 2026-03-10 is a Tuesday; times are local.
const at = (hh: number, mm: number, day = 10) => new Date(2026, 2, day, hh, mm, 0);
const TODAY = "2026-03-10";

let clock: Date;
let focused: boolean;
let doc: KestrixDocument;
const sent: string[] = [];
const big: string[] = [];
const small: string[] = [];
let tones = 0;

const docOf = (tasks: Rec[], settings: Rec = {}) => ({ tasks, settings }) as unknown as KestrixDocument;
const task = (id: string, s: number, e: number, extra: Rec = {}): Rec => ({ id, title: id, date: TODAY, startMin: s, endMin: e, ...extra });

function make() {
  return createReminders({
    now: () => clock,
    doc: () => doc,
    capacityOf: () => () => 8,
    focused: () => focused,
    send: (id, title, body) => sent.push(`${id}|${title}|${body}`),
    bigMessage: (text, ms) => big.push(`${text}|${ms}`),
    message: (text, ms) => small.push(`${text}|${ms}`),
    playDue: () => void (tones += 1),
  });
}

beforeEach(() => {
  sent.length = 0;
  big.length = 0;
  small.length = 0;
  tones = 0;
  focused = false;
});
afterEach(() => vi.useRealTimers());

describe("start reminders", () => {
  it.each([
    // [minute, focused, expected titles]
    [13 * 60 + 54, true, []],
    [13 * 60 + 55, true, ["📞 Созвон через 5 минут"]],
    [13 * 60 + 57, true, []],
    [14 * 60, true, ["📞 Созвон начинается"]],
    [14 * 60 + 1, true, ["📞 Созвон начинается"]],
    [14 * 60 + 2, true, []],
  ])("a call at 14:00, checked at minute %i (focused %s)", (minute, isFocused, titles) => {
    doc = docOf([task("call", 840, 870, { meeting: true })]);
    focused = isFocused;
    clock = at(Math.floor(minute / 60), minute % 60);
    const r = make();
    r.startTick();
    r.startTick();
    expect(sent.map((x) => x.split("|")[1])).toEqual(titles);
  });

  it("an ordinary task notifies only while the window is not focused, once a day, and again after midnight", () => {
    doc = docOf([task("a", 840, 900, { repeat: { freq: "daily" } })]);
    clock = at(14, 0);
    focused = true;
    make().startTick();
    expect(sent).toEqual([]);
    focused = false;
    const r = make();
    r.startTick();
    r.startTick();
    expect(sent).toEqual(["1|Начало задачи|a"]);
    expect(r.taskOf(1)).toBe("a");
    clock = at(14, 0, 11);
    r.startTick();
    expect(sent).toEqual(["1|Начало задачи|a", "2|Начало задачи|a"]);
  });

  it("notifyTaskStart false silences calls and tasks, not the due alerts", () => {
    doc = docOf([task("call", 840, 870, { meeting: true }), task("b", 840, 900)], { notifyTaskStart: false });
    clock = at(14, 0);
    const r = make();
    r.startTick();
    r.notifyCall("call", "x", "y");
    expect(sent).toEqual([]);
    r.dueTick();
    expect(big).toEqual(["⏰ Пора: «call», «b»|6000"]);
  });

  it.each([
    ["dated tomorrow", task("t", 840, 900, { date: "2026-03-11" })],
    ["a weekly repeat on another weekday", task("w", 840, 900, { repeat: { freq: "weekly", days: [0] } })],
    ["done", task("d", 840, 900, { done: true })],
    ["done today as a repeat", task("r", 840, 900, { repeat: { freq: "daily" }, perDay: { [TODAY]: { done: true } } })],
  ])("a task %s gets nothing", (_name, item) => {
    doc = docOf([item]);
    clock = at(14, 0);
    const r = make();
    r.startTick();
    r.dueTick();
    expect([...sent, ...big, ...small]).toEqual([]);
  });

  it("the 51st notification forgets the oldest id", () => {
    doc = docOf([]);
    focused = false;
    const r = make();
    for (let i = 0; i < 51; i += 1) r.notifyQuiet("notifyPomodoroEnd", `t${i}`, "x", "y");
    expect(r.taskOf(1)).toBeNull();
    expect(r.taskOf(2)).toBe("t1");
    expect(r.taskOf(51)).toBe("t50");
  });

  it("notifyQuiet follows its own setting", () => {
    doc = docOf([], { notifyBreakEnd: false });
    const r = make();
    r.notifyQuiet("notifyBreakEnd", "a", "x", "y");
    r.notifyQuiet("notifyPomodoroEnd", "a", "x", "y");
    expect(sent).toEqual(["1|x|y"]);
  });
});

describe("due alerts", () => {
  it("one start gives its named message with the tone; an end alone the normal one", () => {
    doc = docOf([task("A", 840, 860)]);
    clock = at(14, 1);
    const r = make();
    r.dueTick();
    r.dueTick();
    expect(big).toEqual(["⏰ Пора: «A»|6000"]);
    expect(tones).toBe(1);
    clock = at(14, 20);
    r.dueTick();
    expect(small).toEqual(["Время «A» вышло. Закрываем или двигаем?|5000"]);
  });

  it("an end coinciding with another start shows only the start, and the end is not shown later", () => {
    doc = docOf([task("A", 780, 840), task("B", 840, 900), task("C", 800, 840)]);
    clock = at(14, 0);
    const r = make();
    r.dueTick();
    clock = at(14, 1);
    r.dueTick();
    expect(big).toEqual(["⏰ Пора: «B»|6000"]);
    expect(small).toEqual([]);
  });

  it("several ends are counted", () => {
    doc = docOf([task("A", 780, 840), task("C", 800, 840)]);
    clock = at(14, 0);
    make().dueTick();
    expect(small).toEqual(["Время вышло у 2 задач|5000"]);
  });

  it("a slot's window wins over the task's own minutes", () => {
    doc = docOf([task("S", 600, 660, { slots: [{ id: "s1", date: TODAY, startMin: 840, endMin: 900 }] })]);
    clock = at(14, 0);
    make().dueTick();
    expect(big).toEqual(["⏰ Пора: «S»|6000"]);
  });
});

describe("the clocks", () => {
  it("tick every 30 s and 20 s on the newest document and stop on dispose", () => {
    vi.useFakeTimers();
    doc = docOf([]);
    clock = at(14, 0);
    const r = make();
    r.start();
    doc = docOf([task("late", 840, 900)]);
    vi.advanceTimersByTime(DUE_TICK_MS);
    expect(big).toEqual(["⏰ Пора: «late»|6000"]);
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(START_TICK_MS - DUE_TICK_MS);
    expect(sent).toEqual(["1|Начало задачи|late"]);
    r.dispose();
    doc = docOf([task("next", 840, 900)]);
    vi.advanceTimersByTime(120_000);
    expect(sent).toHaveLength(1);
  });
});
