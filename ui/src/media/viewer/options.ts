// Viewer options: defaults, the resolution of the drawn frame and the view's zoom.

export type Quality = "full" | "half" | "quarter" | "third";

export interface ViewerOptions {
  alphaGrid: boolean;
  outlines: boolean;
  quality: Quality;
  adaptive: boolean;
  fps: boolean;
  loop: boolean;
  safe: boolean;
  propGrid: boolean;
  grid: boolean;
  guides: boolean;
}

export const DEFAULT_VIEWER_OPTIONS: Readonly<ViewerOptions> = {
  alphaGrid: false,
  outlines: true,
  quality: "full",
  adaptive: false,
  fps: false,
  loop: false,
  safe: false,
  propGrid: false,
  grid: false,
  guides: true,
};

const SCALE: Record<Quality, number> = { full: 1, half: 1 / 2, quarter: 1 / 4, third: 1 / 3 };
export const QUALITIES: readonly Quality[] = ["full", "half", "quarter", "third"];

export const qualityScale = (q: unknown): number => SCALE[q as Quality] ?? 1;

/** Stored options read leniently: unknown fields dropped, wrong types back to defaults. */
export function viewerOptionsOf(raw: unknown): ViewerOptions {
  const r = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const out = { ...DEFAULT_VIEWER_OPTIONS } as Record<string, unknown>;
  for (const [k, v] of Object.entries(DEFAULT_VIEWER_OPTIONS)) if (typeof r[k] === typeof v) out[k] = r[k];
  if (!QUALITIES.includes(out.quality as Quality)) out.quality = "full";
  return out as unknown as ViewerOptions;
}

/** The quality menu: "auto" turns adaptive on and keeps the quality; a quality turns it off. */
export const chooseQuality = (o: ViewerOptions, pick: Quality | "auto"): ViewerOptions =>
  pick === "auto" ? { ...o, adaptive: true } : { ...o, quality: pick, adaptive: false };

export const MOVING_MS = 250;

/** The scale the frame is drawn at. */
export function resolutionOf(o: ViewerOptions, s: { cinema: boolean; snapshot: boolean; moving: boolean }): number {
  if (s.cinema || s.snapshot) return 1;
  return qualityScale(o.quality) * (o.adaptive && s.moving ? 0.5 : 1);
}

/** Whether the view is moving: while playing, and for 250 ms after a time change while paused. */
export const isMoving = (playing: boolean, now: number, lastTimeChange: number): boolean => playing || now - lastTimeChange < MOVING_MS;

export const fitScale = (vw: number, vh: number, w: number, h: number, cinema: boolean): number =>
  cinema ? Math.min(vw / w, vh / h) : Math.min((vw * 0.92) / w, (vh * 0.92) / h);

export const WHEEL_STEP = 1.12;
export const ZOOM_STEPS = [0.125, 0.25, 1 / 3, 0.5, 1, 2, 4] as const;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
export const clampWheelZoom = (z: number): number => clamp(z, 0.2, 8);
export const clampAbsoluteZoom = (z: number): number => clamp(z, 0.05, 40);

export interface View {
  z: number;
  px: number;
  py: number;
}
export const RESET_VIEW: Readonly<View> = { z: 1, px: 0, py: 0 };

/** The view zoomed to z around a point given from the viewport centre: the point stays put. */
function zoomTo(v: View, z: number, at: { x: number; y: number }): View {
  const f = z / v.z;
  return { z, px: at.x - (at.x - v.px) * f, py: at.y - (at.y - v.py) * f };
}

/** A wheel step around a point given from the viewport centre: the point under the pointer stays put. */
export const wheelZoom = (v: View, up: boolean, at: { x: number; y: number }): View => zoomTo(v, clampWheelZoom(v.z * (up ? WHEEL_STEP : 1 / WHEEL_STEP)), at);

/** The zoom tool's click: twice as near, or half (Alt), around the clicked point. */
export const toolZoom = (v: View, out: boolean, at: { x: number; y: number }): View => zoomTo(v, clampAbsoluteZoom(v.z * (out ? 0.5 : 2)), at);

export type ViewZoom = "in" | "out" | "100" | "fit";

/**
 * The view commands, about the viewport centre: a zoom step up or down, one
 * composition pixel to one screen pixel (the fitted scale given), or back to fitted.
 */
export function viewZoom(v: View, how: ViewZoom, fit: number): View {
  if (how === "fit") return { ...RESET_VIEW };
  if (how === "100") return fit > 0 ? zoomTo(v, clampAbsoluteZoom(1 / fit), { x: 0, y: 0 }) : v;
  return zoomTo(v, zoomStep(v.z, how === "in"), { x: 0, y: 0 });
}

/** The next zoom step of the view bar above or below the current zoom. */
export function zoomStep(z: number, up: boolean): number {
  const eps = 1e-6;
  const next = up ? ZOOM_STEPS.find((s) => s > z + eps) : [...ZOOM_STEPS].reverse().find((s) => s < z - eps);
  return clampAbsoluteZoom(next ?? z);
}

/** The meter's text: frames per second, or a dash before the first reading. */
export const fpsText = (fps: number | null): string => (fps === null ? "— fps" : `${Math.round(fps)} fps`);
