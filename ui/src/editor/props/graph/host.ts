// What the timeline panel gives the graph editor. The timeline owns the
// time view (pixels per second, scrolling), the snap targets and the key
// selection; the graph reads them here and reports edits back.
import type { TimelineClip } from "../../../montage/clip";
import type { ClipPatch } from "../../../montage/params/clipparams";

export interface GraphRow {
  clip: TimelineClip;
  /** A single parameter id (a composite row arrives as its parts). */
  param: string;
  label: string;
  colour: string;
}

export type GraphKind = "value" | "speed";

export interface GraphHost {
  rows: readonly GraphRow[];
  kind: GraphKind;
  pxPerSecond: number;
  /** The timeline time at the graph's left edge. */
  startTime: number;
  playhead: number;
  snapping: boolean;
  /** Timeline times keys snap to: the playhead, clip edges, other keys. */
  snapTargets(): readonly number[];
  /** Key ids "{clip id}|{param}|{key time}", the key time on the clip's source clock. */
  selection: ReadonlySet<string>;
  setSelection(ids: ReadonlySet<string>): void;
  /** The scale-mode toggle of the lane: stretch key times, or scale each key's handles. */
  scaleMode: "space" | "point";
  onPatch(clipId: string, patch: ClipPatch): void;
  onSeek(t: number): void;
  /** Right click on a key: the key menu for these key ids, at the pointer (client coordinates). */
  onKeyMenu?(ids: ReadonlySet<string>, at: { x: number; y: number }): void;
  /** Right click off the keys: the menu of the nearest curve. */
  onCurveMenu?(row: GraphRow, at: { x: number; y: number }): void;
  /** Ctrl + middle-button drag: time zoom by factor (the step since the last call) and a new graph height; Shift restores the default height. */
  onZoomTime?(factor: number, height: number | "default"): void;
}

export const keyId = (clipId: string, param: string, t: number): string => `${clipId}|${param}|${t}`;

export function parseKeyId(id: string): { clipId: string; param: string; t: number } | undefined {
  const last = id.lastIndexOf("|");
  const first = id.indexOf("|");
  if (first < 0 || last === first) return undefined;
  const t = Number(id.slice(last + 1));
  return Number.isFinite(t) ? { clipId: id.slice(0, first), param: id.slice(first + 1, last), t } : undefined;
}
