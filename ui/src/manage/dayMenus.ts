// The menus of a day in the week and month views: its capacity in hours,
// a day off, and going back to the default.
import { weekdayOfKey } from "../core/days";
import { dayOverridesOf, defaultHoursOf } from "../core/model/dayHours";
import type { KestrixDocument, Rec } from "../core/model/types";
import { t } from "../core/texts";
import type { MenuItem } from "./AreaMenu";

const CAPACITY_CHOICES = [4, 6, 8, 10, 12] as const;

/** The document with the day's override set to hours, or removed with null. */
export function withDayHours(doc: KestrixDocument, day: string, hours: number | null): KestrixDocument {
  const overrides = { ...dayOverridesOf(doc.settings) };
  if (hours === null) delete overrides[day];
  else overrides[day] = { hours };
  return { ...doc, settings: { ...doc.settings, dayOverrides: overrides } };
}

const overrideOf = (settings: Rec, day: string): number | null => {
  const own = dayOverridesOf(settings)[day];
  return own && typeof own.hours === "number" ? own.hours : null;
};

export function capacityMenuItems(settings: Rec, day: string, set: (hours: number | null) => void): MenuItem[] {
  const own = overrideOf(settings, day);
  const items: MenuItem[] = CAPACITY_CHOICES.map((h) => ({ label: t("cal.hours_n", { v0: h, v1: own === h ? " ✓" : "" }), act: () => set(h) }));
  items.push({ label: t("cal.day_off"), act: () => set(0) });
  if (own !== null) items.push({ label: t("cal.reset"), act: () => set(null) });
  return items;
}

/** A day is off with an override of 0, or on a weekend without one while weekends are not planned. */
export function isDayOff(settings: Rec, day: string): boolean {
  const own = overrideOf(settings, day);
  if (own !== null) return own === 0;
  return weekdayOfKey(day) >= 5 && settings.planWeekends !== true;
}

export function monthDayMenuItems(settings: Rec, day: string, openWeek: () => void, set: (hours: number | null) => void): MenuItem[] {
  const items: MenuItem[] = [{ label: t("cal.open_week"), act: openWeek }];
  if (isDayOff(settings, day)) items.push({ label: t("cal.make_working"), act: () => set(defaultHoursOf(settings)) });
  else items.push({ label: t("cal.make_off"), act: () => set(0) });
  if (overrideOf(settings, day) !== null) items.push({ label: t("cal.reset_day"), act: () => set(null) });
  return items;
}
