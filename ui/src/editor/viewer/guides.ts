// Guides pulled from the viewer's rulers: made on the first move, moved by
// whole pixels with the frame snapping, deleted when let go over a ruler;
// and the rulers' tick step.
import { uid } from "../../core/model/uid";
import { snapGuide, type Box } from "../../montage/snapping";
import type { Composition, Guide } from "../../montage/types";

/** The guides with one set to a value (a new one when `id` is null); answers its id too. */
export function setGuide(guides: readonly Guide[], id: string | null, axis: Guide["axis"], v: number): { guides: Guide[]; id: string } {
  const value = Math.round(v);
  if (id && guides.some((g) => g.id === id)) return { guides: guides.map((g) => (g.id === id ? { ...g, v: value } : g)), id };
  const made = { id: id ?? uid(), axis, v: value };
  return { guides: [...guides, made], id: made.id };
}

export const removeGuide = (guides: readonly Guide[], id: string): Guide[] => guides.filter((g) => g.id !== id);

/** A dragged guide's value from the pointer in composition pixels; snapped when the composition snaps. */
export function guideValue(comp: Pick<Composition, "w" | "h" | "guides" | "snap">, axis: Guide["axis"], at: number, boxes: readonly Box[], k: number): number {
  return comp.snap ? snapGuide(at, axis, comp, boxes, k) : Math.round(at);
}

/** The ruler's step in composition pixels: 1, 2 or 5 times a power of ten, at least `minPx` screen pixels apart. */
export function rulerStep(k: number, minPx = 50): number {
  const raw = minPx / Math.max(1e-6, k);
  const p = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 5, 10]) if (m * p >= raw) return m * p;
  return 10 * p;
}
