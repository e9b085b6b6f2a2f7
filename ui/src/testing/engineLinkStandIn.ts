// A ready engine link that records what it is asked to draw and drop, and a
// picture element that reads as loaded: what the review view's tests draw with.
import type { EngineLink } from "../media/plan/engineLink";
import type { PackedFrame } from "../media/plan/pack";

export type StandInLink = EngineLink & { drawn: PackedFrame[]; dropped: number[] };

export function standInLink(): StandInLink {
  const has = new Set<number>();
  const l = {
    drawn: [] as PackedFrame[],
    dropped: [] as number[],
    engineState: () => "ready",
    engineEpoch: () => 1,
    enginePressure: () => 0,
    engineFxCaps: () => null,
    engineDraw: (p: PackedFrame) => (l.drawn.push(p), { ok: true as const, ms: 1 }),
    engineSource: (h: number): [number, number] => (has.add(h), [800, 450]),
    engineSourceHas: (h: number) => has.has(h),
    engineKeep: () => {},
    engineSourceDrop: (hs: number[]) => void l.dropped.push(...hs),
  };
  return l;
}

export function loadedImage(w = 800, h = 450): HTMLImageElement {
  const img = document.createElement("img");
  Object.defineProperty(img, "complete", { value: true });
  Object.defineProperty(img, "naturalWidth", { value: w });
  Object.defineProperty(img, "naturalHeight", { value: h });
  return img;
}
