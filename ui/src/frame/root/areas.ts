// The work areas in their fixed order: the order gives the Alt numbers and
// the place in the switcher.
import type { Area, KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";

export interface AreaInfo {
  id: Area;
  /** Text key of the label; the 3D area has a literal label. */
  label: string | null;
  /** Text key of the hint shown while the area has nothing open. */
  empty: string | null;
}

export const AREAS: readonly AreaInfo[] = [
  { id: "manage", label: "area.manage", empty: null },
  { id: "notes", label: "area.notes", empty: "gate.empty.notes" },
  { id: "canvas", label: "area.canvas", empty: "gate.empty.canvas" },
  { id: "edit", label: "area.edit", empty: "gate.empty.edit" },
  { id: "three", label: null, empty: "gate.empty.3d" },
  { id: "review", label: "area.review", empty: null },
];

export const areaInfo = (id: Area): AreaInfo => AREAS.find((a) => a.id === id) ?? AREAS[0]!;
export const areaLabel = (id: Area): string => {
  const key = areaInfo(id).label;
  return key ? t(key) : "3D";
};

/** Manage exists only in manage mode; the others follow their switches. Never empty. */
export function enabledAreas(settings: Rec | undefined): Area[] {
  const s = settings ?? {};
  const on = (s.workspacesEnabled ?? {}) as Rec;
  const list = AREAS.filter((a) => (a.id === "manage" ? s.appMode !== "design" : on[a.id] === true)).map((a) => a.id);
  return list.length > 0 ? list : ["manage"];
}

/** The area to show: the stored one when enabled, else the first enabled. */
export function shownArea(doc: KestrixDocument | null): Area {
  const enabled = enabledAreas(doc?.settings);
  const stored = doc?.workspaces?.active ?? "manage";
  return enabled.includes(stored) ? stored : enabled[0]!;
}
