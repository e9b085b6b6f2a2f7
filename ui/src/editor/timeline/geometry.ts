// The timeline's sizes and the arithmetic of its zoom, length, ticks,
// thumbnail tiles, edge zones and auto-scroll. Pure: the view and the tests
// share it.

export const HEAD_W = 190;
export const HEAD_W_MIN = 130;
export const HEAD_W_MAX = 700;
export const AE_COLS_MIN = 300;
export const AE_COLS_MAX = 1800;
export const AE_NAME_W = 180;
export const AE_NAME_MIN = 160;
/** No resizable column grows past this. */
export const AE_COL_CAP = 900;
export const VIDEO_LANE_H = 46;
export const AUDIO_LANE_H = Math.round(VIDEO_LANE_H * 0.5);
export const LANE_DRAG_MIN = 19;
export const LANE_DRAG_MAX = 400;
/** A stored lane height below this is raised on load. */
export const LANE_LOAD_MIN = 14;
export const ADJUST_ROW_FULL = 16;
export const ADJUST_ROW_EMPTY = 7;
export const TOOLBAR_H = { cut: 40, fx: 34 } as const;
export const RULER_H = 26;
export const NEW_TRACK_ZONE_H = 14;
export const SPLITTER_H = 6;
export const EDGE_ZONE = 7;
export const ZOOM_MAX = 600;
export const ZOOM_EMPTY_MIN = 4;
export const KEY_ZOOM_STEP = 1.18 * 1.18;
export const WHEEL_ZOOM_STEP = 1.18;
export const AUTO_SCROLL_ZONE = 24;
export const AUTO_SCROLL_MS = 16;
/** Rows this far outside the view are still drawn. */
export const ROW_MARGIN = 200;
/** The toolbar shows these groups from these widths on. */
export const TOOLBAR_EDITS_W = 1060;
export const TOOLBAR_CACHE_W = 760;
export const TOOLBAR_TIMECODE_W = 1180;

const TICK_STEPS = [1 / 25, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800];

/** The least zoom: the whole content in half the view, never above 4 px/s. */
export function minZoom(contentEnd: number, visibleWidth: number): number {
  if (!(contentEnd > 0)) return ZOOM_EMPTY_MIN;
  return Math.min(ZOOM_EMPTY_MIN, visibleWidth / (2 * contentEnd));
}

export const clampZoom = (zoom: number, contentEnd: number, visibleWidth: number): number =>
  Math.min(ZOOM_MAX, Math.max(minZoom(contentEnd, visibleWidth), Number.isFinite(zoom) ? zoom : ZOOM_EMPTY_MIN));

/** Seconds the timeline scrolls over. */
export function timelineLength(contentEnd: number, zoom: number, visibleWidth: number): number {
  return Math.max(contentEnd + 4, Math.min(600, 4000 / zoom) + 4, 20, visibleWidth / zoom);
}

/** The first step at least 64 px wide. */
export function tickStep(zoom: number): number {
  return TICK_STEPS.find((s) => s * zoom >= 64) ?? 1800;
}

/** After a zoom the anchor time keeps its screen x: the new scroll in pixels. */
export function scrollAfterZoom(anchorTime: number, anchorX: number, zoom: number): number {
  return Math.max(0, anchorTime * zoom - anchorX);
}

/** Fit or zoom to selection: the zoom and the scroll that put the span's start 3 % in. */
export function fitSpan(start: number, end: number, visibleWidth: number, zoomMin: number): { zoom: number; scroll: number } {
  const span = Math.max(1e-3, end - start);
  const zoom = Math.min(ZOOM_MAX, Math.max(zoomMin, (0.94 * visibleWidth) / span));
  return { zoom, scroll: Math.max(0, start * zoom - 0.03 * visibleWidth) };
}

/** Items narrower than three edge zones are only moved, never trimmed. */
export const trimmable = (widthPx: number, zone = EDGE_ZONE): boolean => widthPx > 3 * zone;

/** Which part of an item a pointer x (relative to its left) grabs. */
export function grabPart(x: number, widthPx: number, zone = EDGE_ZONE): "left" | "right" | "body" {
  if (!trimmable(widthPx, zone)) return "body";
  if (x <= zone) return "left";
  if (x >= widthPx - zone) return "right";
  return "body";
}

/** Pixels to scroll per 16 ms when the pointer is `x` px into a view `width` wide: negative to the left, 0 outside the zones. */
export function autoScrollStep(x: number, width: number): number {
  const step = (over: number) => Math.min(60, 2 + 0.35 * over);
  if (x < AUTO_SCROLL_ZONE) return -step(AUTO_SCROLL_ZONE - x);
  if (x > width - AUTO_SCROLL_ZONE) return step(x - (width - AUTO_SCROLL_ZONE));
  return 0;
}

export const defaultLaneHeight = (kind: string): number => (kind === "audio" ? AUDIO_LANE_H : VIDEO_LANE_H);

/** A track's lane height as loaded: its own (raised to 14) or the default of its kind. */
export function laneHeight(track: { kind: string; h: number | null }): number {
  if (track.h === null || !Number.isFinite(track.h)) return defaultLaneHeight(track.kind);
  return Math.max(LANE_LOAD_MIN, track.h);
}

export const dragLaneHeight = (h: number): number => Math.round(Math.min(LANE_DRAG_MAX, Math.max(LANE_DRAG_MIN, h)));

/** Thumbnail tile width: lane height times the source aspect, at least 24 px. */
export const tileWidth = (laneH: number, aspect: number): number => Math.max(24, laneH * (aspect > 0 && Number.isFinite(aspect) ? aspect : 16 / 9));

/** A power-of-two step of at least 1/8 s that grows as the zoom falls. */
export function thumbStep(tileW: number, zoom: number): number {
  const perTile = tileW / zoom;
  let step = 1 / 8;
  while (step < perTile) step *= 2;
  return step;
}

export interface StripTile {
  x: number;
  /** Source time shown, rounded to the step and never later than 0.05 s before the end. */
  t: number;
}

/**
 * The tiles of a clip's strip: each shows the source frame at its centre
 * time. `sourceAt(dt)` maps seconds from the clip's start to source time.
 */
export function stripTiles(widthPx: number, tileW: number, zoom: number, sourceAt: (dt: number) => number, sourceDuration: number): StripTile[] {
  const step = thumbStep(tileW, zoom);
  const last = Math.max(0, sourceDuration - 0.05);
  const out: StripTile[] = [];
  for (let x = 0; x < widthPx; x += tileW) {
    const centre = sourceAt((x + tileW / 2) / zoom);
    out.push({ x, t: Math.min(last, Math.max(0, Math.round(centre / step) * step)) });
  }
  return out;
}

/** Track-head width as stored (0 = default). */
export const headWidth = (stored: unknown): number =>
  typeof stored === "number" && stored > 0 ? Math.min(HEAD_W_MAX, Math.max(HEAD_W_MIN, stored)) : HEAD_W;

export interface RowSpan {
  top: number;
  height: number;
}

/**
 * What follows the horizontal view (the clips, the transitions, the ticks) is
 * laid out for a zoom over a band of timeline pixels x0..x1 around the view,
 * placed from the layer's origin. A wheel step only moves or scales that
 * layer. When the view comes near the band's edge the band is laid out anew
 * at the same zoom: the origin stays, so only the items that enter or leave
 * it change. The zoom itself is laid out anew once the view has stood still a
 * moment, or when the scale drifts too far to read.
 */
export interface SlideLay {
  zoom: number;
  x0: number;
  x1: number;
  /** Timeline pixel (at `zoom`) of the layer's left edge; a multiple of SLIDE_ORIGIN_STEP. */
  origin: number;
}
/** The band reaches this many view widths to each side of the view. */
export const SLIDE_MARGIN = 1;
/** A band laid out for a new zoom, where every item is drawn anew, reaches only this far; it grows after. */
export const SLIDE_ZOOM_MARGIN = 0.25;
/** A layer is scaled at most this far (either way) before it is laid out anew. */
export const SLIDE_SCALE_MAX = 4;
/** The view stands still this long before its band is laid out for it. */
export const SLIDE_SETTLE_MS = 300;
/** The layer's origin moves in steps this large. */
export const SLIDE_ORIGIN_STEP = 2 ** 12;
/**
 * Width of a layer's box, which clips what it holds: a layer whose bounds
 * stay put takes an item coming or going by drawing that item alone, where
 * one that grew with its items would be drawn anew whole. The box holds a
 * band of the view and a view width to each side from any origin. It is no
 * wider than the largest texture a graphics driver commonly takes (16384):
 * a clipping layer wider than that made every frame of the page several
 * times slower, even one that changed nothing in the timeline.
 */
export const SLIDE_BOX = 4 * SLIDE_ORIGIN_STEP;

function band(zoom: number, scrollX: number, viewW: number, margin: number): SlideLay {
  const x = Math.max(0, scrollX);
  const x0 = Math.max(0, Math.floor(x - margin * viewW));
  return { zoom, x0, x1: Math.ceil(x + (1 + margin) * viewW), origin: Math.floor(x0 / SLIDE_ORIGIN_STEP) * SLIDE_ORIGIN_STEP };
}

/** A band around the view laid out for `zoom`; on a very wide view the margin narrows so that the band keeps within the box. */
export function slideLay(zoom: number, scrollX: number, viewW: number, margin = SLIDE_MARGIN): SlideLay {
  return band(zoom, scrollX, viewW, Math.max(0, Math.min(margin, (SLIDE_BOX - SLIDE_ORIGIN_STEP - viewW) / (2 * viewW))));
}

/**
 * A band around the view at the zoom `lay` is drawn for. The origin stays while
 * the band keeps within the box from it, so the items already drawn keep their
 * place; past that it moves as far as it can the way the view went.
 */
export function slideExtend(lay: SlideLay, zoom: number, scrollX: number, viewW: number): SlideLay {
  const k = zoom / lay.zoom;
  const next = band(lay.zoom, scrollX / k, viewW / k, SLIDE_MARGIN);
  if (next.x0 >= lay.origin && next.x1 - lay.origin <= SLIDE_BOX) return { ...next, origin: lay.origin };
  if (next.x0 >= lay.origin) return next;
  const low = Math.max(0, Math.ceil((next.x1 - SLIDE_BOX) / SLIDE_ORIGIN_STEP) * SLIDE_ORIGIN_STEP);
  return low <= next.x0 ? { ...next, origin: low } : next;
}

/** The transform that shows the view (zoom, scrollX) from a layer laid out for `lay`. */
export function slideShift(lay: SlideLay, zoom: number, scrollX: number): { k: number; x: number } {
  const k = zoom / lay.zoom;
  return { k, x: k * lay.origin - scrollX };
}

export const slideTransform = (lay: SlideLay, zoom: number, scrollX: number): string => {
  const { k, x } = slideShift(lay, zoom, scrollX);
  return k === 1 ? `translateX(${x}px)` : `translateX(${x}px) scaleX(${k})`;
};

const readable = (k: number, limit: number) => k <= limit && k >= 1 / limit;

/** Whether the layer laid out for `lay` still shows the whole view. */
export function slideCovers(lay: SlideLay, zoom: number, scrollX: number, viewW: number): boolean {
  const k = zoom / lay.zoom;
  return lay.x0 * k <= Math.max(0, scrollX) + 0.5 && lay.x1 * k >= scrollX + viewW - 0.5;
}

/** Whether `lay` is as good as a band laid out now: the same zoom and the view well inside. */
export function slideFresh(lay: SlideLay, zoom: number, scrollX: number, viewW: number): boolean {
  if (lay.zoom !== zoom) return false;
  const now = slideLay(zoom, scrollX, viewW);
  return Math.abs(now.x0 - lay.x0) <= viewW / 2 && Math.abs(now.x1 - lay.x1) <= viewW / 2;
}

/**
 * What is best laid out between steps, before a step has to: "band" when the
 * view comes near the band's edge, "zoom" when the scale nears its limit.
 */
export function slideDue(lay: SlideLay, zoom: number, scrollX: number, viewW: number): "band" | "zoom" | null {
  if (!readable(zoom / lay.zoom, SLIDE_SCALE_MAX / 2)) return "zoom";
  const k = zoom / lay.zoom;
  const left = lay.x0 > 0 ? scrollX - lay.x0 * k : Infinity;
  const right = lay.x1 * k - (scrollX + viewW);
  return Math.min(left, right) < viewW / 2 ? "band" : null;
}

/**
 * The band to draw for the view. The one drawn stands while it covers the
 * view at a readable scale; past its edge, asked for "band", or settled away
 * from the view it grows at its own zoom. Settled at another zoom, asked for
 * "zoom", or scaled past what reads, it is laid out for the view's zoom, at
 * first only a little wider than the view.
 */
export function nextSlideLay(lay: SlideLay | null, zoom: number, scrollX: number, viewW: number, settled: boolean, due: "band" | "zoom" | null = null): SlideLay {
  if (!lay) return slideLay(zoom, scrollX, viewW);
  if (lay.zoom !== zoom && (settled || due === "zoom" || !readable(zoom / lay.zoom, SLIDE_SCALE_MAX))) return slideLay(zoom, scrollX, viewW, SLIDE_ZOOM_MARGIN);
  if (settled ? slideFresh(lay, zoom, scrollX, viewW) : due !== "band" && slideCovers(lay, zoom, scrollX, viewW)) return lay;
  const next = slideExtend(lay, zoom, scrollX, viewW);
  // A band zoomed far out at its own zoom can outgrow the layer's box: it is laid out at the view's zoom then.
  if (next.x1 - next.origin > SLIDE_BOX) return slideLay(zoom, scrollX, viewW, SLIDE_ZOOM_MARGIN);
  return next.x0 === lay.x0 && next.x1 === lay.x1 ? lay : next;
}

/** A clip narrower than this on screen is only its box: such clips of a lane are drawn on one canvas. */
export const THIN_CLIP_PX = 12;

/** The part of a box `width` wide at `left` (view pixels) inside a view `viewW` wide, in box pixels. */
export const shownPart = (left: number, width: number, viewW: number): { from: number; to: number } => ({ from: Math.max(0, -left), to: Math.min(width, viewW - left) });

/** Whether a row lies in the drawn band: the view plus a margin. */
export const rowVisible = (row: RowSpan, scrollTop: number, viewHeight: number, margin = ROW_MARGIN): boolean =>
  row.top + row.height >= scrollTop - margin && row.top <= scrollTop + viewHeight + margin;

export interface AeColumnSet {
  pane: "switches" | "modes" | "both";
  inn: boolean;
  out: boolean;
  dur: boolean;
  str: boolean;
  /** The name column's width. */
  name: number;
}

/** The width the layer columns take: av, label, number, kind and name, the switches and the modes by pane, parent, the optional time columns, gaps. */
export function aeColsWidth(c: AeColumnSet): number {
  let w = 70 + 10 + 40 + 14 + c.name + 14 + 96 + 8;
  let items = 7;
  if (c.pane !== "modes") (w += 7 * 16 + 6), (items += 1);
  if (c.pane !== "switches") (w += 96 + 14 + 84), (items += 3);
  for (const k of ["inn", "out", "dur"] as const) if (c[k]) (w += 62), (items += 1);
  if (c.str) (w += 46), (items += 1);
  return w + 4 * items;
}

export const aeNameWidth = (w: unknown): number => Math.min(AE_COL_CAP, Math.max(AE_NAME_MIN, typeof w === "number" && Number.isFinite(w) ? Math.round(w) : AE_NAME_W));
