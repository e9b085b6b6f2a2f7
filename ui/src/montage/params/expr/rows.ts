// Rows: what an expression is written for (a composite parameter, a colour
// whose channels are parameters, or a single parameter), their parts, and
// the conversions between a part's internal unit and what expressions see.
import type { TimelineClip } from "../../clip";
import { sourceTime } from "../cliptime";
import { evalKeys } from "../keyframes";
import { COMPOSITE_PARAMS, displayUnit, paramDescriptor, staticValue } from "../params";

const CHANNELS = [".r", ".g", ".b"] as const;

/** The channel parameters of a colour base id, when the clip has them. */
function colourParts(clip: TimelineClip, row: string): string[] | undefined {
  if (!row.includes(":")) return undefined;
  const parts = CHANNELS.map((c) => row + c);
  return parts.every((p) => paramDescriptor(clip, p) !== undefined) ? parts : undefined;
}

export function isColourRow(clip: TimelineClip, row: string): boolean {
  return colourParts(clip, row) !== undefined;
}

/** Whether a parameter is one channel of a colour. */
export function isColourChannel(clip: TimelineClip, param: string): boolean {
  const dot = param.lastIndexOf(".");
  return dot > 0 && (CHANNELS as readonly string[]).includes(param.slice(dot)) && isColourRow(clip, param.slice(0, dot));
}

/** The parameters a row is made of, in order. */
export function rowParts(clip: TimelineClip, row: string): string[] {
  const comp = COMPOSITE_PARAMS[row];
  if (comp) return [...comp.parts];
  return colourParts(clip, row) ?? [row];
}

/** The row a parameter's expression belongs to and the parameter's place in it. */
export function rowOf(clip: TimelineClip, param: string, part: number | undefined): { row: string; index: number } {
  if (part === undefined) return { row: param, index: 0 };
  for (const [row, c] of Object.entries(COMPOSITE_PARAMS)) {
    const i = c.parts.indexOf(param);
    if (i >= 0) return { row, index: i };
  }
  if (isColourChannel(clip, param)) return { row: param.slice(0, param.lastIndexOf(".")), index: CHANNELS.indexOf(param.slice(param.lastIndexOf(".")) as ".r") };
  return { row: param, index: 0 };
}

/** Internal value → the unit an expression sees. */
export function toDisplay(clip: TimelineClip, param: string, v: number): number {
  if (isColourChannel(clip, param)) return v / 255;
  const desc = paramDescriptor(clip, param);
  return desc ? v * displayUnit(desc).factor : v;
}

/** An expression's number → the parameter's internal unit. */
export function fromDisplay(clip: TimelineClip, param: string, v: number): number {
  if (isColourChannel(clip, param)) return Math.min(255, Math.max(0, v * 255));
  const desc = paramDescriptor(clip, param);
  return desc ? v / displayUnit(desc).factor : v;
}

const asNumber = (v: unknown): number => (typeof v === "number" ? v : 0);

/** The keyed value at timeline time t without modifiers, else the static value. */
export function keyedValue(clip: TimelineClip, param: string, t: number): number {
  const keys = clip.kf?.[param];
  const v = keys && keys.length > 0 ? evalKeys(keys, sourceTime(clip, t)) : undefined;
  return asNumber(v ?? staticValue(clip, param));
}

/** The keyed value at a source time u. */
export function keyedAtSource(clip: TimelineClip, param: string, u: number): number {
  const keys = clip.kf?.[param];
  const v = keys && keys.length > 0 ? evalKeys(keys, u) : undefined;
  return asNumber(v ?? staticValue(clip, param));
}

/** A row's value as expressions see it: one number, or an array for several parts ([r, g, b, 1] for a colour). */
export function rowValue(clip: TimelineClip, row: string, read: (param: string) => number): number | number[] {
  const parts = rowParts(clip, row);
  const vals = parts.map((p) => toDisplay(clip, p, read(p)));
  if (isColourRow(clip, row)) return [...vals, 1];
  return vals.length === 1 ? vals[0]! : vals;
}
