// Layer markers, and markers bound to keys: moving a bound marker re-times
// the animation around it, stretching the keys between its neighbours.
import { uid } from "../../core/model/uid";
import { t as text } from "../../core/texts";
import type { LayerMarker, TimelineClip } from "../clip";
import { chainPatches, paramKeys, setParamKeys, type ClipPatch } from "./clipparams";
import { roundKeyTime, type KeyList } from "./keyframes";
import { moveKeysBy, scaleKeyTimes } from "./graphs";
import { paramDescriptor } from "./params";

/** A bound marker snaps to keys this close. */
export const MARKER_BIND_WINDOW = 0.25;
/** Markers and key ranges stay this far apart. */
export const MARKER_MIN_GAP = 1 / 240;
const HALF_GAP = 1 / 480;
/** A new marker is refused this close to another. */
const MARKER_CLASH = 1e-4;

const marksOf = (clip: TimelineClip): LayerMarker[] => clip.marks ?? [];

function withMarks(marks: readonly LayerMarker[]): ClipPatch {
  const sorted = [...marks].sort((a, b) => a.u - b.u);
  return { marks: sorted.length > 0 ? sorted : null };
}

/** A new unnamed marker at source time u; none when another lies within 1e-4 s. */
export function addMarker(clip: TimelineClip, u: number): ClipPatch | undefined {
  if (!Number.isFinite(u)) return undefined;
  const at = roundKeyTime(u);
  if (marksOf(clip).some((m) => Math.abs(m.u - at) <= MARKER_CLASH)) return undefined;
  return withMarks([...marksOf(clip), { id: uid(), u: at, name: "" }]);
}

export function patchMarker(clip: TimelineClip, id: string, fields: Partial<Omit<LayerMarker, "id">>): ClipPatch {
  return withMarks(
    marksOf(clip).map((m) => {
      if (m.id !== id) return m;
      const next = { ...m, ...fields };
      return typeof fields.u === "number" && Number.isFinite(fields.u) ? { ...next, u: roundKeyTime(fields.u) } : { ...next, u: m.u };
    }),
  );
}

export function removeMarker(clip: TimelineClip, id: string): ClipPatch {
  return withMarks(marksOf(clip).filter((m) => m.id !== id));
}

const without = (bind: readonly string[] | null | undefined, params: readonly string[]): string[] | null => {
  const kept = (bind ?? []).filter((p) => !params.includes(p));
  return kept.length > 0 ? kept : null;
};

/** Binds the marker to the parameters: it snaps to their latest key within 0.25 s, and nearby markers give them up. */
export function bindMarker(clip: TimelineClip, id: string, params: readonly string[]): ClipPatch {
  const marker = marksOf(clip).find((m) => m.id === id);
  if (!marker) return {};
  const bind = [...new Set(params)];
  let at = marker.u;
  let best = -Infinity;
  for (const p of bind) {
    for (const k of paramKeys(clip, p) ?? []) {
      if (Math.abs(k.t - marker.u) <= MARKER_BIND_WINDOW && k.t > best) best = k.t;
    }
  }
  if (best > -Infinity) at = roundKeyTime(best);
  return withMarks(
    marksOf(clip).map((m) => {
      if (m.id === id) return { ...m, u: at, bind: bind.length > 0 ? bind : null };
      if (Math.abs(m.u - at) <= MARKER_BIND_WINDOW && m.bind) return { ...m, bind: without(m.bind, bind) };
      return m;
    }),
  );
}

export function unbindMarker(clip: TimelineClip, id: string): ClipPatch {
  return withMarks(marksOf(clip).map((m) => (m.id === id ? { ...m, bind: null } : m)));
}

/** The bound parameters that still have keys. */
export function markerBoundParams(clip: TimelineClip, marker: LayerMarker): string[] {
  return (marker.bind ?? []).filter((p) => (paramKeys(clip, p)?.length ?? 0) > 0);
}

interface Span {
  lo: number | undefined;
  hi: number | undefined;
}

/** The fixed ends around a marker for one parameter: its end keys or its other bound markers. */
function spanAround(clip: TimelineClip, marker: LayerMarker, param: string, keys: KeyList): Span {
  const others = marksOf(clip).filter((m) => m.id !== marker.id && (m.bind ?? []).includes(param));
  const u = marker.u;
  let lo = keys[0]!.t;
  let hi = keys[keys.length - 1]!.t;
  for (const m of others) {
    if (m.u < u - MARKER_MIN_GAP) lo = Math.max(lo, m.u);
    if (m.u > u + MARKER_MIN_GAP) hi = Math.min(hi, m.u);
  }
  return { lo: lo < u - MARKER_MIN_GAP ? lo : undefined, hi: hi > u + MARKER_MIN_GAP ? hi : undefined };
}

/** Where a bound marker may go: at least 1/240 s inside its neighbours over every bound parameter. */
export function markerMoveLimits(clip: TimelineClip, marker: LayerMarker): { min: number; max: number } {
  let min = -Infinity;
  let max = Infinity;
  for (const p of markerBoundParams(clip, marker)) {
    const span = spanAround(clip, marker, p, paramKeys(clip, p)!);
    if (span.lo !== undefined) min = Math.max(min, span.lo + MARKER_MIN_GAP);
    if (span.hi !== undefined) max = Math.min(max, span.hi - MARKER_MIN_GAP);
  }
  return { min, max };
}

const indicesWhere = (keys: KeyList, keep: (t: number) => boolean): number[] => keys.flatMap((k, j) => (keep(k.t) ? [j] : []));

/** One parameter's keys re-timed for the marker moving from u to next. */
function retime(keys: KeyList, span: Span, u: number, next: number): KeyList | undefined {
  const { lo, hi } = span;
  const left = (list: KeyList): KeyList | undefined => {
    const idx = indicesWhere(list, (t) => (lo === undefined || t > lo + HALF_GAP) && t <= u + HALF_GAP);
    if (idx.length === 0) return list;
    if (lo === undefined) return moveKeysBy(list, idx, next - u, 0);
    if (u - lo < MARKER_MIN_GAP) return list;
    return scaleKeyTimes(list, idx, lo, (next - lo) / (u - lo));
  };
  const right = (list: KeyList): KeyList | undefined => {
    if (hi === undefined || hi - u < MARKER_MIN_GAP) return list;
    const idx = indicesWhere(list, (t) => t > u + HALF_GAP && t < hi - HALF_GAP);
    if (idx.length === 0) return list;
    return scaleKeyTimes(list, idx, hi, (hi - next) / (hi - u));
  };
  // The side that shrinks goes first, so nothing crosses on the way.
  return next > u ? left(right(keys)!) : right(left(keys)!);
}

/** The patch that moves a marker to u, re-timing the keys of its bound parameters. */
export function moveMarker(clip: TimelineClip, id: string, u: number): ClipPatch {
  const marker = marksOf(clip).find((m) => m.id === id);
  if (!marker || !Number.isFinite(u)) return {};
  const next = roundKeyTime(u);
  const steps = markerBoundParams(clip, marker).map((p) => (cur: TimelineClip) => {
    const keys = paramKeys(clip, p)!;
    return setParamKeys(cur, p, retime(keys, spanAround(clip, marker, p, keys), marker.u, next));
  });
  const patch = chainPatches(clip, steps);
  return { ...patch, ...patchMarker(clip, id, { u: next }) };
}

/** The marker's name, and for a bound marker the parameters it stretches. */
export function markerLabel(clip: TimelineClip, marker: LayerMarker): string {
  const name = marker.name.trim() !== "" ? marker.name : text("marker.layer");
  const bound = markerBoundParams(clip, marker);
  if (bound.length === 0) return name;
  const labels = bound.map((p) => paramDescriptor(clip, p)?.label ?? p).join(", ");
  return text("marker.stretches", { v0: name, v1: labels });
}
