// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { addDayKey } from "../../core/days";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { StreakPopover } from "./StreakPopover";
import { cellColours, SPIN_STEP_MS, SPIN_STEPS, streakGrid, streakWords } from "./streakModel";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 2, 10, 12, 0));
});
afterEach(() => vi.useRealTimers());
const view = mountRoot();
const $ = (sel: string) => view.host.ownerDocument.querySelector<HTMLElement>(sel);
const TODAY = "2026-03-10";

const doneOn = (day: string, n: number): Rec[] =>
  Array.from({ length: n }, (_, i) => ({ id: `${day}-${i}`, title: "x", done: true, doneAt: `${day}T10:00:00` }));
const docOf = (tasks: Rec[], settings: Rec = {}) => ({ tasks, archive: [], projects: [], notes: [], settings }) as unknown as KestrixDocument;

describe("streak model", () => {
  it.each([
    [1, "день подряд"],
    [3, "дня подряд"],
    [5, "дней подряд"],
    [11, "дней подряд"],
    [21, "день подряд"],
    [22, "дня подряд"],
    [25, "дней подряд"],
  ])("%i reads %s", (n, words) => expect(streakWords(n)).toBe(words));

  it.each([
    [0, "var(--qn-surface3)"],
    [1, "#7A5A1E"],
    [3, "#D08A24"],
    [5, "var(--qn-amber)"],
  ])("a day with %i completions is filled %s", (n, fill) => expect(cellColours(n).fill).toBe(fill));

  it("the grid runs from today − 27 to today with today marked", () => {
    const grid = streakGrid({ [TODAY]: 2, [addDayKey(TODAY, -27)]: 1, [addDayKey(TODAY, -28)]: 9 }, TODAY);
    expect(grid).toHaveLength(28);
    expect([grid[0]!.day, grid[0]!.count, grid[27]!.day, grid[27]!.today, grid[27]!.count]).toEqual([addDayKey(TODAY, -27), 1, TODAY, true, 2]);
  });
});

describe("streak popover", () => {
  const open = (data: KestrixDocument, streak: number, extra: { onSpend?: (d: string) => void; onReward?: (t: string) => void } = {}) =>
    view.render(
      <StreakPopover
        data={data}
        streak={streak}
        unlocked={new Set(["first"])}
        anchor={{ right: 900, bottom: 40 }}
        onClose={vi.fn()}
        onReward={extra.onReward ?? vi.fn()}
        onSpend={extra.onSpend ?? vi.fn()}
        random={() => 0.5}
      />,
    );

  it("a streak of 0 cannot spin even without a spin today", () => {
    open(docOf([]), 0);
    const button = $("[data-wheel-spin]") as HTMLButtonElement;
    expect([button.textContent, button.disabled]).toEqual(["Закрой задачу — откроется", true]);
  });

  it("spins 25 steps of 80 ms, reports once, and then reads 'already spun' until the next day", () => {
    const spent: string[] = [];
    const rewards: string[] = [];
    let data = docOf([...doneOn(TODAY, 3), ...doneOn(addDayKey(TODAY, -1), 5)]);
    const render = () => open(data, 2, { onSpend: (d) => spent.push(d), onReward: (r) => rewards.push(r) });
    render();
    expect($(`[data-day="${TODAY}"]`)?.style.background).toBe("rgb(208, 138, 36)");
    expect($("[data-wheel-spin]")?.textContent).toBe("🎰 Крутануть награду");
    act(() => $("[data-wheel-spin]")!.click());
    expect($("[data-wheel-spin]")?.textContent).toBe("Крутится…");
    act(() => void vi.advanceTimersByTime(SPIN_STEP_MS * (SPIN_STEPS - 1)));
    expect([spent, $("[data-wheel-won]")?.getAttribute("data-wheel-won")]).toEqual([[], ""]);
    act(() => void vi.advanceTimersByTime(SPIN_STEP_MS));
    expect(spent).toEqual([TODAY]);
    expect(rewards).toHaveLength(1);
    expect($("[data-wheel-won]")?.getAttribute("data-wheel-won")).toBe("1");
    data = docOf(data.tasks, { lastSpin: TODAY });
    render();
    const button = $("[data-wheel-spin]") as HTMLButtonElement;
    expect([button.textContent, button.disabled]).toEqual(["Уже крутил сегодня", true]);
    vi.setSystemTime(new Date(2026, 2, 11, 9, 0));
    data = docOf([...data.tasks], { lastSpin: TODAY });
    render();
    expect($("[data-wheel-spin]")?.textContent).toBe("🎰 Крутануть награду");
  });

  it("the achievements tab counts the unlocked ones and marks them", () => {
    open(docOf([]), 0);
    expect($("[data-ach-tab]")?.textContent).toMatch(/^Ачивки 1\/\d+$/);
    act(() => $("[data-ach-tab]")!.click());
    expect($('[data-achievement="first"]')?.getAttribute("data-unlocked")).toBe("1");
    expect(view.host.ownerDocument.querySelectorAll('[data-unlocked="0"]').length).toBeGreaterThan(10);
  });
});
