// The remembered stamp size of each shape kind, kept in the interface
// preferences; a click with a shape tool places it while it is on.
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { readPreset, type ShapePreset } from "../geometry/drawShape";
import type { ShapeType } from "../model/types";

const stored = (): Record<string, unknown> => {
  const v = getUiPrefs().shapeSizes;
  return v && typeof v === "object" ? (v as Record<string, unknown>) : {};
};

export const readUiShapePreset = (type: ShapeType): ShapePreset => readPreset(stored()[type]);

export function storeShapePreset(type: ShapeType, preset: ShapePreset): void {
  const entry: Record<string, unknown> = { w: preset.w, h: preset.h, on: preset.on, lock: preset.lock };
  if (type === "polygon" || type === "star") entry.count = preset.count;
  patchUiPrefs({ shapeSizes: { ...stored(), [type]: entry } });
}
