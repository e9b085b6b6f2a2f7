import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KestrixDocument } from "../core/model/types";
import { createPomodoro, pomoDefaultsOf, withPomoDefaults, type Pomodoro } from "./pomodoro";

let doc: KestrixDocument;
const tray: string[] = [];
const big: string[] = [];
const messages: string[] = [];
const notes: string[] = [];

function makePomodoro() {
  return createPomodoro({
    now: () => Date.now(),
    doc: () => doc,
    quickSave: (fn) => {
      doc = fn(doc);
    },
    // A double of the shell command; a failing one must change nothing.
    setTrayLabel: async (text) => {
      tray.push(text);
      throw new Error("no tray");
    },
    bigMessage: (text) => big.push(text),
    message: (text) => messages.push(text),
    playEnd: () => undefined,
    reward: () => undefined,
    praise: async () => "Отлично!",
    notifyQuiet: (key, _id, title, body) => notes.push(`${key}|${title}|${body}`),
    onChange: (_p: Pomodoro | null) => undefined,
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  doc = { tasks: [{ id: "a", title: "монтаж", spentMinutes: 4 }], settings: {} } as unknown as KestrixDocument;
  tray.length = 0;
  big.length = 0;
  messages.length = 0;
  notes.length = 0;
});
afterEach(() => vi.useRealTimers());

const spent = () => doc.tasks[0]!.spentMinutes;

describe("pomodoro", () => {
  it("a 1/1 pomodoro credits 1 minute after 60 s and nothing after the break, the tray following each phase", async () => {
    const pomo = makePomodoro();
    pomo.start("a", 1, 1);
    expect(messages).toEqual(["Помодоро 1/1 запущен"]);
    vi.advanceTimersByTime(59_000);
    expect(spent()).toBe(4);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(spent()).toBe(5);
    expect(pomo.current?.phase).toBe("break");
    expect(big).toEqual(["Отлично! +1 мин в копилку. Отдых 1 мин."]);
    vi.advanceTimersByTime(60_000);
    expect(spent()).toBe(5);
    expect(pomo.current?.phase).toBe("work");
    expect(big.at(-1)).toBe("Перерыв окончен — погнали дальше.");
    expect(notes).toEqual(["notifyPomodoroEnd|Помодоро окончено|+1 мин. Отдых 1 мин.", "notifyBreakEnd|Перерыв окончен|Погнали дальше."]);
    pomo.stop();
    expect(tray).toEqual(["Помодоро: работа", "Помодоро: перерыв", "Помодоро: работа", "Помодоро: не запущен"]);
    vi.advanceTimersByTime(120_000);
    expect(spent()).toBe(5);
  });

  it("stopping or restarting credits nothing of the unfinished phase; reset restarts its time", () => {
    const pomo = makePomodoro();
    pomo.start("a", 1, 1);
    vi.advanceTimersByTime(50_000);
    pomo.reset();
    vi.advanceTimersByTime(50_000);
    expect(spent()).toBe(4);
    pomo.start("a", 1, 1);
    vi.advanceTimersByTime(50_000);
    pomo.stop();
    vi.advanceTimersByTime(60_000);
    expect(spent()).toBe(4);
  });

  it("deleting the task during a break stops it with the gone message", () => {
    const pomo = makePomodoro();
    pomo.start("a", 1, 5);
    vi.advanceTimersByTime(61_000);
    expect(pomo.current?.phase).toBe("break");
    doc = { ...doc, tasks: [] };
    expect(pomo.check(doc)).toBe(true);
    expect(pomo.current).toBeNull();
    expect(messages.at(-1)).toBe("Таймер остановлен: задачи, по которой он шёл, больше нет. Минуты этого отрезка не засчитаны");
    expect(tray.at(-1)).toBe("Помодоро: не запущен");
  });

  it("a 50/10 start from the task window becomes the default of later starts", () => {
    expect(pomoDefaultsOf(doc.settings)).toEqual({ work: 30, brk: 5 });
    doc = withPomoDefaults(doc, 50, 10);
    expect(pomoDefaultsOf(doc.settings)).toEqual({ work: 50, brk: 10 });
  });
});
