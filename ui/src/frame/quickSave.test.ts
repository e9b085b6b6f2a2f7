import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentNotice, dismissNotice } from "./notices";
import { quickSave, registerQuickSave, resetQuickSave } from "./quickSave";

beforeEach(() => {
  vi.useFakeTimers();
  resetQuickSave();
  dismissNotice();
});
afterEach(() => vi.useRealTimers());

describe("quickSave", () => {
  it("answers a second press within 800 ms with the same run and starts a new one after", async () => {
    const provider = vi.fn(async () => ({ saved: "Версия 3", project: "Эскиз" }));
    registerQuickSave(provider);
    const first = quickSave(Date.now());
    await first;
    vi.advanceTimersByTime(500);
    expect(quickSave(Date.now())).toBe(first);
    expect(provider).toHaveBeenCalledTimes(1);
    expect(currentNotice()?.text).toBe("Версия 3 сохранена — Эскиз");
    vi.advanceTimersByTime(400);
    await quickSave(Date.now());
    expect(provider).toHaveBeenCalledTimes(2);
  });

  it("says so without a provider, and the last registered provider is the one used", async () => {
    await quickSave(0);
    expect(currentNotice()?.text).toBe("Здесь нечего сохранять версией: откройте задачу или проект с папкой.");
    const a = vi.fn(async () => ({ asked: true as const }));
    const b = vi.fn(async () => ({ asked: true as const }));
    registerQuickSave(a);
    const offB = registerQuickSave(b);
    await quickSave(1000);
    offB();
    await quickSave(2000);
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([1, 1]);
  });

  it("reports an error answer and a thrown failure the same way", async () => {
    const off = registerQuickSave(async () => ({ error: "диск полон" }));
    await quickSave(0);
    expect(currentNotice()?.text).toBe("Версия не сохранена: диск полон. Прежние версии не тронуты.");
    off();
    registerQuickSave(() => {
      throw new Error("сломалось");
    });
    expect(await quickSave(5000)).toEqual({ error: "сломалось" });
    expect(currentNotice()?.text).toBe("Версия не сохранена: сломалось. Прежние версии не тронуты.");
  });
});
