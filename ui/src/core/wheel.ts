// Wheel events of zoomable boards: a mouse wheel zooms, a two-finger swipe
// pans, a pinch (Ctrl held) zooms by its own strength.
import { platformIsMac } from "./texts";

const LINE_PX = 16;
const PAGE_PX = 600;
const TRACKPAD_MEMORY_MS = 300;
const STRENGTH_DIVISOR = 100;
const LEGACY_NOTCH = 120;

export interface WheelLike {
  deltaX?: number;
  deltaY?: number;
  deltaMode?: number;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  /** The legacy vertical wheel delta (WebKit and Chromium carry it). */
  wheelDeltaY?: number;
}

export interface WheelGesture {
  kind: "zoom" | "pan" | "wheel";
  dx: number;
  dy: number;
  pad: boolean;
}

const MAC = platformIsMac();
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// The one memory of the module: when the last trackpad swipe was recognised.
let lastSwipeAt = Number.NEGATIVE_INFINITY;

/** Forgets the last swipe (tests start from a clean memory). */
export function resetWheelMemory(): void {
  lastSwipeAt = Number.NEGATIVE_INFINITY;
}

export function normalizeWheel(e: WheelLike, pageHeight: number = PAGE_PX): { dx: number; dy: number } {
  const mode = num(e.deltaMode);
  const f = mode === 1 ? LINE_PX : mode === 2 ? pageHeight || PAGE_PX : 1;
  return { dx: num(e.deltaX) * f, dy: num(e.deltaY) * f };
}

function isTrackpad(e: WheelLike, now: number): boolean {
  if (num(e.deltaMode) !== 0) return false;
  const x = num(e.deltaX);
  const y = num(e.deltaY);
  const legacy = num(e.wheelDeltaY);
  if (legacy !== 0) {
    if (legacy % LEGACY_NOTCH === 0 && x === 0) return false;
    if (y !== 0 && legacy === -3 * y) return true;
  }
  if ((x !== 0 && y !== 0) || !Number.isInteger(x) || !Number.isInteger(y)) return true;
  return now - lastSwipeAt < TRACKPAD_MEMORY_MS;
}

export function classifyWheel(
  e: WheelLike,
  opts: { mac?: boolean; now?: number; pageHeight?: number } = {},
): WheelGesture {
  const mac = opts.mac ?? MAC;
  const now = opts.now ?? performance.now();
  let { dx, dy } = normalizeWheel(e, opts.pageHeight);
  if (e.ctrlKey || e.metaKey) return { kind: "zoom", dx: 0, dy, pad: false };
  if (e.shiftKey && dx === 0) {
    dx = dy;
    dy = 0;
  }
  if (mac && isTrackpad(e, now)) {
    lastSwipeAt = now;
    return { kind: "pan", dx, dy, pad: true };
  }
  if (Math.abs(dx) > Math.abs(dy)) return { kind: "pan", dx, dy: 0, pad: false };
  return { kind: "wheel", dx: 0, dy, pad: false };
}

export function wheelZoomStrength(e: WheelLike, opts: { mac?: boolean } = {}): number {
  const { dy } = normalizeWheel(e);
  if (dy === 0) return 0;
  if (num(e.deltaMode) !== 0) return 1;
  const legacy = num(e.wheelDeltaY);
  const mac = opts.mac ?? MAC;
  if ((legacy !== 0 && legacy % LEGACY_NOTCH === 0) || (mac && !e.ctrlKey && !e.metaKey)) return 1;
  return Math.min(1, Math.abs(dy) / STRENGTH_DIVISOR);
}
