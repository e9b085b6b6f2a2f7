// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { TimePicker, timeParts } from "../../frame/pickers/TimePicker";
import { fromTimerPatch, formatLoggedHours, logSums, toggleBillPatch } from "./timeLog";

describe("formatLoggedHours", () => {
  it.each([
    [1.5, "1ч 30м"],
    [2, "2ч"],
    [0.333, "0ч 20м"],
    [1.999, "2ч"],
  ])("%s gives %j", (hours, text) => {
    expect(formatLoggedHours(hours)).toBe(text);
  });
});

describe("time log sums", () => {
  it.each([
    [[{ h: 12.5 }], 25],
    [[{ h: 12 }], null],
  ])("an estimate of 10 h with %j logged shows the badge %s", (log, pct) => {
    expect(logSums({ estimate: 10, log }).overPct).toBe(pct);
  });

  it("bills 3 h as 2 h, and excluding an entry moves its hours to the unbilled sum", () => {
    const task = { log: [{ id: "a", h: 3, ch: 2 }, { id: "b", h: 1 }] };
    expect(logSums(task)).toMatchObject({ actual: 4, billed: 3, unbilled: 0 });
    const off = { ...task, ...toggleBillPatch(task, "b") };
    expect(logSums(off)).toMatchObject({ actual: 4, billed: 2, unbilled: 1 });
    expect(logSums({ ...off, ...toggleBillPatch(off, "b") })).toMatchObject({ billed: 3, unbilled: 0 });
  });

  it("moves 95 timer minutes into an entry of 1.58 h by timer and resets the timer", () => {
    const patch = fromTimerPatch({ spentMinutes: 95, log: [] }, "2026-07-08")!;
    expect(patch.spentMinutes).toBe(0);
    expect(patch.log).toEqual([expect.objectContaining({ d: "2026-07-08", h: 1.58, ch: null, note: "по таймеру" })]);
    expect(fromTimerPatch({ spentMinutes: 0 })).toBeNull();
  });
});

describe("TimePicker", () => {
  const view = mountRoot();
  it("at 10:58 highlights 10 and :50; hour 14 then gives 14:50 and keeps the list open", () => {
    expect(timeParts(658)).toEqual({ hour: 10, minute: 50 });
    const onChange = vi.fn();
    view.render(<TimePicker value={658} onChange={onChange} />);
    act(() => view.host.querySelector<HTMLElement>("[data-time-picker]")!.click());
    const doc = view.host.ownerDocument;
    expect(doc.querySelector(".qm-timepick__on[data-time-hour]")?.getAttribute("data-time-hour")).toBe("10");
    expect(doc.querySelector(".qm-timepick__on[data-time-minute]")?.getAttribute("data-time-minute")).toBe("50");
    act(() => doc.querySelector<HTMLElement>('[data-time-hour="14"]')!.click());
    expect(onChange).toHaveBeenLastCalledWith(14 * 60 + 50);
    expect(doc.querySelector("[data-time-popover]")).not.toBeNull();
    act(() => doc.querySelector<HTMLElement>('[data-time-minute="20"]')!.click());
    expect(onChange).toHaveBeenLastCalledWith(10 * 60 + 20);
    expect(doc.querySelector("[data-time-popover]")).toBeNull();
  });
});
