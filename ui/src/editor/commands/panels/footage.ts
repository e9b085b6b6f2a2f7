// The footage panel's state per editor page (the source shown and its
// marks) and the overlay edit that places the marked range at the playhead
// on a new track of its kind above the others.
import { ensureTracks, addMaterial } from "../../../montage/ops/clips";
import type { MediaSource, OpResult, WorkingTimeline } from "../../../montage/types";

export interface FootageState {
  sourceId: string | null;
  in: number;
  /** null: the end of the file. */
  out: number | null;
  /** The player's time in the file. */
  t: number;
}

const EMPTY: FootageState = { sourceId: null, in: 0, out: null, t: 0 };
const states = new Map<string, FootageState>();
const listeners = new Set<() => void>();

export const footageOf = (key: string): FootageState => states.get(key) ?? EMPTY;

export function setFootage(key: string, patch: Partial<FootageState>): void {
  states.set(key, { ...footageOf(key), ...patch });
  for (const l of [...listeners]) l();
}

/** Another item resets the marks; the out mark defaults to the end. */
export const openFootage = (key: string, sourceId: string): void => setFootage(key, { sourceId, in: 0, out: null, t: 0 });

export function onFootage(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const isPicture = (s: Pick<MediaSource, "kind" | "still">): boolean => s.kind === "still" || s.still === true;

/** The marked range within the file; a picture has none. */
export function markedRange(s: Pick<MediaSource, "kind" | "still" | "duration">, f: Pick<FootageState, "in" | "out">): { in: number; out: number } | null {
  if (isPicture(s)) return null;
  const end = Math.max(0, s.duration);
  const a = Math.min(end, Math.max(0, f.in));
  const b = Math.min(end, Math.max(a, f.out ?? end));
  return { in: a, out: b };
}

export const canOverlay = (s: Pick<MediaSource, "kind" | "still" | "duration">, f: Pick<FootageState, "in" | "out">, allowed: boolean): boolean => {
  const r = markedRange(s, f);
  return allowed && (r === null || r.out - r.in > 0.001);
};

/** The marked range at the playhead on a new track of the source's kind. */
export function overlayEdit(tl: WorkingTimeline, source: MediaSource, f: Pick<FootageState, "in" | "out">, t: number): OpResult & { ids: string[] } {
  const kind = source.hasVideo || isPicture(source) ? "video" : "audio";
  const count = tl.tracks.filter((x) => x.kind === kind).length;
  const next = ensureTracks(tl, kind, count + 1);
  const track = next.tracks.filter((x) => x.kind === kind)[count]!;
  const range = markedRange(source, f);
  return addMaterial(next, source.id, track.id, t, range ? { range } : {});
}
