// Counters of what the page shows.
import { round } from "../io";

const area = (el: Element): number => {
  const r = el.getBoundingClientRect();
  return r.width * r.height;
};

/** The focusable element holding the board's items with the largest area; the body without one. */
export function boardEl(): HTMLElement {
  let best: HTMLElement | null = null;
  for (const el of Array.from(document.querySelectorAll<HTMLElement>('[tabindex="0"]'))) {
    if (!el.querySelector("[data-item]")) continue;
    if (best === null || area(el) > area(best)) best = el;
  }
  return best ?? document.body;
}

export function itemsOnScreen(board: HTMLElement = boardEl()): number {
  return board === document.body ? 0 : board.querySelectorAll("[data-item]").length;
}

export const nodeCount = (): number => document.getElementsByTagName("*").length;

export function domCount(): { nodes: number; items: number; svg: number; canvas: number; img: number } {
  const count = (tag: string) => document.getElementsByTagName(tag).length;
  return { nodes: nodeCount(), items: itemsOnScreen(), svg: count("svg"), canvas: count("canvas"), img: count("img") };
}

export function mediaCount(pool: () => unknown = () => null): { inDom: number; ready: number; pool: unknown } {
  const videos = Array.from(document.querySelectorAll("video"));
  return { inDom: videos.length, ready: videos.filter((v) => v.readyState >= 2 && v.videoWidth > 0).length, pool: pool() };
}

interface HeapFigures {
  usedJSHeapSize: number;
  totalJSHeapSize: number;
  jsHeapSizeLimit: number;
}

const MIB = 1024 * 1024;

export function memory(): { usedMb: number; totalMb: number; limitMb: number } | null {
  const heap = (performance as Performance & { memory?: HeapFigures }).memory;
  if (!heap) return null;
  return { usedMb: round(heap.usedJSHeapSize / MIB, 1), totalMb: round(heap.totalJSHeapSize / MIB, 1), limitMb: round(heap.jsHeapSizeLimit / MIB, 1) };
}

/** The timeline ruler: the widest element with a resize cursor at most 60 px high. */
export function rulerEl(): HTMLElement | null {
  let best: HTMLElement | null = null;
  let width = -1;
  for (const el of Array.from(document.querySelectorAll<HTMLElement>("body *"))) {
    const r = el.getBoundingClientRect();
    if (r.height > 60 || r.width <= width) continue;
    if (getComputedStyle(el).cursor !== "ew-resize") continue;
    best = el;
    width = r.width;
  }
  return best;
}

// The viewer's play button shows "❚❚" while playing; "⏸" is kept for other transports.
const PAUSE_GLYPHS = ["❚❚", "⏸"];
const glyphOf = (b: Element): string => (b.textContent ?? "").trim();

/** Whether a transport glyph says that playback runs. */
export const isPauseGlyph = (text: string): boolean => PAUSE_GLYPHS.includes(text.trim());

export const transportButton = (): HTMLButtonElement | null =>
  document.querySelector<HTMLButtonElement>("button[data-play]") ?? Array.from(document.querySelectorAll("button")).find((b) => ["▶", ...PAUSE_GLYPHS].includes(glyphOf(b))) ?? null;

/** Whether the transport shows that playback runs. */
export function transportPlaying(): boolean {
  const button = transportButton();
  return button !== null && isPauseGlyph(glyphOf(button));
}

const TIMECODE = /\d\d:\d\d:\d\d/;

/** The timeline's own time display, else the first time code on the page (a media list shows durations too). */
export function playheadText(): string | null {
  const own = document.querySelector("[data-big-tc]")?.textContent ?? "";
  return own.match(TIMECODE)?.[0] ?? (document.body.innerText ?? document.body.textContent ?? "").match(TIMECODE)?.[0] ?? null;
}

/** The timeline's clip boxes. */
export const CLIP_SELECTOR = "[data-clip-id]";
export const clipEls = (): HTMLElement[] => Array.from(document.querySelectorAll<HTMLElement>(CLIP_SELECTOR));
/** The timeline's track lanes. */
export const LANE_SELECTOR = "[data-track-id]";
/** The rows of the timeline's effects view. */
export const AE_ROW_SELECTOR = "[data-layer-row]";
/** The effects view's layer bars: a layer's bar is its clip. */
export const FX_BAR_SELECTOR = "[data-layer-bar]";

/**
 * The clips and lanes the timeline draws. The effects view has no track lanes: each layer row is the
 * lane its one bar runs in, so there the rows are the lanes and the bars the clips.
 */
export function timelineDrawn(): { clips: number; lanes: number } {
  const count = (sel: string) => document.querySelectorAll(sel).length;
  const rows = count(AE_ROW_SELECTOR);
  return rows > 0 ? { clips: count(FX_BAR_SELECTOR), lanes: rows } : { clips: count(CLIP_SELECTOR), lanes: count(LANE_SELECTOR) };
}
