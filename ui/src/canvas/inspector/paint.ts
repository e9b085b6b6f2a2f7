// The paint field's rules: switching between colour, gradient and picture,
// the palette of at most 24 colours, gradient reversal and turning, the
// frame ratio line and rotation as typed.
import { clamp, newGradient, num, sortedStops, stopId } from "../model/readers";
import type { Gradient, GradientKind, GradientStop, Paint } from "../model/types";

export const PALETTE_MAX = 24;
export const DEFAULT_PALETTE = ["#f2f0eb", "#f2a33c", "#e06a5a", "#5fb3a1", "#2a2723"] as const;

/** "#abc" → "#aabbcc", lower case; null for anything else. */
export function normaliseHex(v: unknown): string | null {
  if (typeof v !== "string") return null;
  const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(v.trim());
  if (!m) return null;
  const h = m[1]!.toLowerCase();
  return `#${h.length === 3 ? [...h].map((c) => c + c).join("") : h}`;
}

/** The palette with the colour first (ignored when present in any case), at most 24. */
export function addSwatch(palette: readonly string[], colour: string): string[] {
  const hex = normaliseHex(colour);
  if (!hex) return [...palette];
  if (palette.some((c) => c.toLowerCase() === hex)) return [...palette];
  return [hex, ...palette].slice(0, PALETTE_MAX);
}

export const paletteOf = (stored: unknown): string[] => (Array.isArray(stored) ? stored.filter((c): c is string => normaliseHex(c) !== null) : [...DEFAULT_PALETTE]);

export type PaintKind = "solid" | "gradient" | "picture";
export const kindOf = (p: Paint | null | undefined): PaintKind => (p?.type === "gradient" ? "gradient" : p?.type === "picture" ? "picture" : "solid");

const colourOf = (p: Paint | null | undefined): string | null => (p && typeof (p as { color?: unknown }).color === "string" ? ((p as { color: string }).color) : null);

/** The new value when the kind changes; a stroke keeps its width (2 when missing). */
export function switchKind(p: Paint | null | undefined, kind: PaintKind, palette: readonly string[], stroke: boolean, now = Date.now()): Paint {
  const keep = stroke ? { width: num((p as { width?: unknown } | undefined)?.width, 2) } : {};
  const color = colourOf(p) ?? palette[0] ?? "#f2a33c";
  if (kind === "gradient") return { on: true, type: "gradient", gradient: p?.type === "gradient" ? p.gradient : newGradient("linear", now), ...keep };
  if (kind === "picture") {
    const pic = p?.type === "picture" ? p : null;
    return { on: true, type: "picture", src: (pic?.src ?? null) as string, opacity: pic ? num(pic.opacity, 1) : 1, scale: num(pic?.scale, 1), ox: num(pic?.ox, 0), oy: num(pic?.oy, 0), ...keep };
  }
  return { on: true, color, opacity: num((p as { opacity?: unknown } | undefined)?.opacity, 1), ...keep };
}

/** Start and end swapped, every stop at 1 − pos. */
export function reverseGradient(g: Gradient): Gradient {
  return { ...g, x1: g.x2, y1: g.y2, x2: g.x1, y2: g.y1, stops: g.stops.map((s) => ({ ...s, pos: 1 - num(s.pos, 0) })) };
}

/** Turned by 90°: a linear gradient's ends about their midpoint, the radius point of the others about the centre. */
export function turnGradient(g: Gradient): Gradient {
  const turn = (cx: number, cy: number, x: number, y: number) => ({ x: cx - (y - cy), y: cy + (x - cx) });
  if (g.kind === "linear") {
    const cx = (g.x1 + g.x2) / 2;
    const cy = (g.y1 + g.y2) / 2;
    const a = turn(cx, cy, g.x1, g.y1);
    const b = turn(cx, cy, g.x2, g.y2);
    return { ...g, x1: a.x, y1: a.y, x2: b.x, y2: b.y };
  }
  const b = turn(g.x1, g.y1, g.x2, g.y2);
  return { ...g, x2: b.x, y2: b.y };
}

/** The new-gradient points of the gradient's kind. */
export function resetAngle(g: Gradient): Gradient {
  const fresh = newGradient(g.kind as GradientKind);
  return { ...g, x1: fresh.x1, y1: fresh.y1, x2: fresh.x2, y2: fresh.y2 };
}

/** A stop at `pos` with the colour of the nearer neighbour and opacity 1. */
export function stopAt(g: Gradient, pos: number, id = stopId()): Gradient {
  const stops = sortedStops(g);
  const p = clamp(pos, 0, 1);
  let near: GradientStop = stops[0]!;
  for (const s of stops) if (Math.abs(s.pos - p) < Math.abs(near.pos - p)) near = s;
  return { ...g, stops: [...g.stops, { id, pos: p, color: near.color, opacity: 1 }] };
}

/** "+ добавить стоп": 0.15 after the selected stop (the first when none is), at most at 1. */
export function addStopAfter(g: Gradient, selected: string | null, id = stopId()): Gradient {
  const stops = sortedStops(g);
  const from = stops.find((s) => s.id === selected) ?? stops[0]!;
  return stopAt(g, Math.min(1, from.pos + 0.15), id);
}

/** The gradient without the stop; never fewer than two. */
export function removeStop(g: Gradient, id: string): Gradient {
  return g.stops.length <= 2 ? g : { ...g, stops: g.stops.filter((s) => s.id !== id) };
}

const RATIOS: [string, number][] = [["1:1", 1], ["16:9", 16 / 9], ["9:16", 9 / 16], ["4:3", 4 / 3], ["3:4", 3 / 4], ["3:2", 3 / 2], ["2:3", 2 / 3], ["4:5", 4 / 5], ["5:4", 5 / 4], ["21:9", 21 / 9]];

/** The first listed ratio within 0.01 of w / h, or the rounded size. */
export function ratioLabel(w: number, h: number): string {
  const r = w / Math.max(1e-9, h);
  return RATIOS.find(([, v]) => Math.abs(v - r) <= 0.01)?.[0] ?? `${Math.round(w)}×${Math.round(h)}`;
}

/** A typed rotation stored modulo 360, a negative one counted backwards. */
export const storedRotation = (deg: number): number => ((deg % 360) + 360) % 360;

/** The other side under the proportions lock. */
export const lockedSide = (changed: number, thisSide: number, otherSide: number): number => Math.max(1, Math.round((changed * otherSide) / Math.max(1e-9, thisSide)));
