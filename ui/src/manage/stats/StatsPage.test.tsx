// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { addDayKey, todayKey } from "../../core/days";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { StatsPage } from "./StatsPage";

const view = mountRoot();
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const $$ = (sel: string) => [...view.host.querySelectorAll<HTMLElement>(sel)];
const esc = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));

const doc = normalizeDocument({
  schemaVersion: 19,
  projects: [{ id: "p", name: "Клип", color: "#5FB3A1" }],
  tasks: [{ id: "a", title: "a", projectId: "p", date: todayKey(), estimate: 12 }],
  settings: { wizardDone: true, maxHours: 8, fireHours: 10 },
}) as KestrixDocument;

describe("statistics page", () => {
  it("shows one bar per counted day and its four cards", () => {
    view.render(<StatsPage data={doc} capacityOf={() => 8} onClose={vi.fn()} />);
    const today = todayKey();
    expect($$("[data-stats-day]")).toHaveLength(Number(today.slice(8, 10)));
    expect($$("[data-stats-kpi]").map((c) => c.getAttribute("data-stats-kpi"))).toEqual(["plan", "fact", "done", "over"]);
    expect($(`[data-stats-day="${today}"]`)?.className).toContain("--fire");
    expect($('[data-stats-project="p"]')?.title).toBe("Клип: план 12 ч · факт 0 ч");
    act(() => $('[data-stats-kind="week"]')!.click());
    expect($$("[data-stats-day]").length).toBeLessThanOrEqual(7);
    expect($$("[data-stats-day]").at(-1)?.getAttribute("data-stats-day")).toBe(today);
    expect($$("[data-stats-day]").some((d) => d.getAttribute("data-stats-day") === addDayKey(today, 1))).toBe(false);
  });

  it("lists 12 months or 6 quarters, and Escape closes the menu before the page", () => {
    const onClose = vi.fn();
    view.render(<StatsPage data={doc} capacityOf={() => 8} onClose={onClose} />);
    act(() => $("[data-stats-period]")!.click());
    expect($$("[data-stats-period-item]")).toHaveLength(12);
    expect($$("[data-stats-period-item]")[0]?.textContent).toContain("✓");
    esc();
    expect($("[data-stats-menu]")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    act(() => $('[data-stats-kind="quarter"]')!.click());
    act(() => $("[data-stats-period]")!.click());
    expect($$("[data-stats-period-item]")).toHaveLength(6);
    act(() => $$("[data-stats-period-item]")[1]!.click());
    expect($("[data-stats-menu]")).toBeNull();
    expect($$("[data-stats-day]").length).toBeGreaterThan(80);
    esc();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
