import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import type { MenuItem } from "./AreaMenu";
import { capacityMenuItems, monthDayMenuItems, withDayHours } from "./dayMenus";

const labels = (items: readonly MenuItem[]) => items.map((i) => ("label" in i ? i.label : i.kind));
const WED = "2026-03-04";
const SAT = "2026-03-07";

describe("day menus", () => {
  it("ticks the day's own hours and offers the reset only with an override", () => {
    expect(labels(capacityMenuItems({ dayOverrides: { [WED]: { hours: 8 } } }, WED, vi.fn()))).toEqual([
      "4 часов",
      "6 часов",
      "8 часов ✓",
      "10 часов",
      "12 часов",
      "Выходной (0ч)",
      "Сбросить настройку",
    ]);
    expect(labels(capacityMenuItems({}, WED, vi.fn()))).not.toContain("Сбросить настройку");
  });

  it("makes a weekend working with the default hours and a weekday off", () => {
    const set = vi.fn();
    const weekend = monthDayMenuItems({ defaultHours: 7 }, SAT, vi.fn(), set);
    expect(labels(weekend)).toEqual(["Открыть неделю", "Сделать рабочим"]);
    (weekend[1] as { act: () => void }).act();
    expect(set).toHaveBeenCalledWith(7);
    expect(labels(monthDayMenuItems({ planWeekends: true }, SAT, vi.fn(), set))).toEqual(["Открыть неделю", "Сделать выходным"]);
    expect(labels(monthDayMenuItems({ dayOverrides: { [WED]: { hours: 0 } } }, WED, vi.fn(), set))).toEqual([
      "Открыть неделю",
      "Сделать рабочим",
      "Сбросить настройку дня",
    ]);
  });

  it("writes and removes a day's override", () => {
    const doc = withDayHours(normalizeDocument({ schemaVersion: 19 }), WED, 0);
    expect(doc.settings.dayOverrides).toEqual({ [WED]: { hours: 0 } });
    expect(withDayHours(doc, WED, null).settings.dayOverrides).toEqual({});
  });
});
