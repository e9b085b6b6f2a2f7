// The default sizes of the timeline mode's panels for an area of W × H pixels.
export interface Area {
  w: number;
  h: number;
}

export const areaOf = (width?: number, height?: number): Area => ({ w: Math.max(600, width || 1600), h: Math.max(300, height || 900) });

export interface CutSizes {
  timelineH: number;
  /** The project panel, and the effect library and markers when shown. */
  sideW: number;
  inspectorW: number;
}

export function cutSizes({ w, h }: Area): CutSizes {
  return {
    timelineH: Math.round(h * 0.47),
    sideW: Math.round(Math.min(0.3 * w, Math.max(300, 0.21 * w))),
    inspectorW: Math.round(Math.min(0.3 * w, Math.max(300, 0.2125 * w))),
  };
}

const SIDE = new Set(["media", "fx", "markers"]);
const INSPECTOR_W = 244;
const MIXER_W = 170;

/** The width a panel gets when shown in the timeline mode, or null where it keeps what the dock gives. */
export function cutWidthOf(id: string, area: Area, stored: { inspector?: number; mixer?: number } = {}): number | null {
  if (SIDE.has(id)) return cutSizes(area).sideW;
  if (id === "inspector") return cutSizes(area).inspectorW;
  if (id === "insVideo") return stored.inspector ?? INSPECTOR_W;
  if (id === "mixer") return stored.mixer ?? MIXER_W;
  return null;
}
