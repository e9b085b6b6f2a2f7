// The planning settings that decide a day's capacity.
import { isRec, type Rec } from "./types";

export function defaultHoursOf(settings: Rec | null | undefined): number {
  const hours = settings?.defaultHours;
  return typeof hours === "number" && Number.isFinite(hours) ? hours : 6;
}

export function dayOverridesOf(settings: Rec | null | undefined): Record<string, { hours?: unknown }> {
  const map = settings?.dayOverrides;
  return isRec(map) ? (map as Record<string, { hours?: unknown }>) : {};
}
