// The looks a note suggests: which effects take part, where a new one goes
// in the note's list, the effects active at a time, and the spans a look
// can be set to act over.
import { uid } from "../../core/model/uid";
import { effectDef } from "../../montage/effects/registry";
import type { ClipObject } from "../../montage/clip";
import { lookNotesAt, segments } from "../model/ops";
import { LOOK_TYPES, type ReviewVersion } from "../model/session";
import type { Rec } from "../model/fields";

const isGrade = (fx: Rec): boolean => effectDef(fx.type)?.category === "grade";

/** A new look effect of the type with its defaults. */
export function newLook(type: string): Rec | null {
  const def = effectDef(type);
  if (!def || !LOOK_TYPES.includes(type as (typeof LOOK_TYPES)[number])) return null;
  return { id: uid(), type, on: true, ...structuredClone(def.defaults) };
}

/** A grading effect goes after the grading effects already there and before the rest; any other to the end. */
export function insertLook(list: readonly Rec[], fx: Rec): Rec[] {
  if (!isGrade(fx)) return [...list, fx];
  let at = 0;
  while (at < list.length && isGrade(list[at]!)) at += 1;
  return [...list.slice(0, at), fx, ...list.slice(at)];
}

/** The effects shown at a time on a version: the switched-on looks of the notes that apply there. */
export function activeLooks(v: ReviewVersion | null, at: number, selectedNoteId: string | null, hidden: boolean): ClipObject[] {
  if (!v || hidden) return [];
  return lookNotesAt(v, at, selectedNoteId)
    .flatMap((n) => n.fx)
    .filter((fx) => fx.on !== false && LOOK_TYPES.includes(fx.type as (typeof LOOK_TYPES)[number])) as ClipObject[];
}

export type LookSpan =
  | { kind: "shot"; n: number; a: number; b: number }
  | { kind: "whole"; a: number; b: number }
  | { kind: "segment"; n: number; a: number; b: number };

/**
 * The spans of the look chooser: the note's own shot (no range; with no
 * cuts the clip is one shot and this is the whole clip), the whole clip,
 * and each segment by its number.
 */
export function lookSpans(v: Pick<ReviewVersion, "cuts" | "dur">, noteT: number): LookSpan[] {
  const segs = segments(v);
  const dur = v.dur > 0 ? v.dur : (segs.at(-1)?.b ?? 0);
  const out: LookSpan[] = [];
  const own = segs.findIndex((g) => g.a <= noteT && noteT < g.b);
  if (v.cuts.length > 0 && own >= 0) out.push({ kind: "shot", n: own + 1, a: segs[own]!.a, b: segs[own]!.b });
  out.push({ kind: "whole", a: 0, b: dur });
  if (v.cuts.length > 0) segs.forEach((g, i) => out.push({ kind: "segment", n: i + 1, a: g.a, b: g.b }));
  return out;
}
