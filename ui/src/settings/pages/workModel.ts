// The planning norms, the directions tree and the status list as the work
// pages edit them: each change is a pure step on settings or the document.
import { taskColors } from "../../core/colors";
import { defaultStatuses } from "../../core/model/defaults";
import type { KestrixDocument, Rec, StatusEntry } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";
import { clampTo } from "../../core/widgets/NumberField";

export const HOUR_FIELDS = [
  { key: "defaultHours", label: "set.base_hours", min: 1, max: 16, fallback: 6 },
  { key: "maxHours", label: "set.busy_to", min: 1, max: 16, fallback: 8 },
  { key: "fireHours", label: "set.burning_to", min: 1, max: 20, fallback: 10 },
] as const;

export type HourKey = (typeof HOUR_FIELDS)[number]["key"];

const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

export const hoursOf = (settings: Rec, key: HourKey): number => num(settings[key], HOUR_FIELDS.find((f) => f.key === key)!.fallback);

/** A typed value clamped to its field's range. */
export function withHours(settings: Rec, key: HourKey, value: number): Rec {
  const field = HOUR_FIELDS.find((f) => f.key === key)!;
  return { ...settings, [key]: clampTo(value, field.min, field.max) };
}

export const OVERRIDE_MIN = 0;
export const OVERRIDE_MAX = 20;
export const OVERRIDE_START = 4;

export function overridesOf(settings: Rec): Record<string, { hours: number }> {
  const raw = settings.dayOverrides;
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return {};
  const out: Record<string, { hours: number }> = {};
  for (const [day, v] of Object.entries(raw as Rec)) {
    if (typeof v === "object" && v !== null && typeof (v as Rec).hours === "number") out[day] = { hours: (v as Rec).hours as number };
  }
  return out;
}

/** Replaces the day's earlier override. */
export const withOverride = (settings: Rec, day: string, hours: number): Rec => ({
  ...settings,
  dayOverrides: { ...overridesOf(settings), [day]: { hours: clampTo(hours, OVERRIDE_MIN, OVERRIDE_MAX) } },
});

export function withoutOverride(settings: Rec, day: string): Rec {
  const rest = { ...overridesOf(settings) };
  delete rest[day];
  return { ...settings, dayOverrides: rest };
}

// Statuses.

export const FIXED_STATUSES = new Set(["todo", "done"]);

export function statusesOf(settings: Rec): StatusEntry[] {
  const list = Array.isArray(settings.statuses) ? (settings.statuses as unknown[]) : [];
  const kept = list.filter((s): s is StatusEntry => typeof s === "object" && s !== null && typeof (s as Rec).id === "string");
  return kept.length > 0 ? kept : defaultStatuses();
}

export const statusLabel = (s: StatusEntry): string => t(s.label);

export function withStatuses(settings: Rec, list: StatusEntry[]): Rec {
  return { ...settings, statuses: list };
}

export function addStatus(settings: Rec): Rec {
  const list = statusesOf(settings);
  const color = taskColors[list.length % taskColors.length]!;
  return withStatuses(settings, [...list, { id: `st_${uid()}`, label: t("set.st.new"), color, hidden: false }]);
}

export const patchStatus = (settings: Rec, id: string, patch: Partial<StatusEntry>): Rec =>
  withStatuses(settings, statusesOf(settings).map((s) => (s.id === id ? { ...s, ...patch, hidden: FIXED_STATUSES.has(s.id) ? false : (patch.hidden ?? s.hidden) } : s)));

export const deleteStatus = (settings: Rec, id: string): Rec =>
  FIXED_STATUSES.has(id) ? settings : withStatuses(settings, statusesOf(settings).filter((s) => s.id !== id));

// Directions and projects.

export interface DirectionRow {
  project: Rec;
  children: Rec[];
}

/** Directions in document order, each with its projects; built in one pass. */
export function directionTree(doc: KestrixDocument): DirectionRow[] {
  const byParent = new Map<string, Rec[]>();
  for (const p of doc.projects) {
    const parent = typeof p.parentId === "string" ? p.parentId : "";
    if (parent === "") continue;
    const list = byParent.get(parent);
    if (list) list.push(p);
    else byParent.set(parent, [p]);
  }
  return doc.projects
    .filter((p) => typeof p.parentId !== "string" || p.parentId === "")
    .map((p) => ({ project: p, children: byParent.get(String(p.id)) ?? [] }));
}

export const usedColours = (doc: KestrixDocument): string[] =>
  doc.projects.map((p) => p.color).filter((c): c is string => typeof c === "string" && c !== "");

/** The delete question of a direction or a project. */
export function deleteQuestion(doc: KestrixDocument, id: string): { title: string; message: string } {
  const item = doc.projects.find((p) => p.id === id);
  const isDirection = !item || typeof item.parentId !== "string" || item.parentId === "";
  const inside = doc.projects.some((p) => p.parentId === id);
  return {
    title: t("set.pr.delete_q", { v0: t(isDirection ? "set.pr.kind_dir" : "set.pr.kind_proj"), v1: String(item?.name ?? "") }),
    message: t("set.pr.delete_body", { v0: inside ? t("set.pr.delete_inside") : "" }),
  };
}
