// The rows of the cut-mode timeline from the top down, with their tops and
// heights: the new-video zone, per video track (top lane first) its
// adjustment row and lane, the video/audio splitter, the audio lanes and
// the new-audio zone.
import { clipEnd, type TimelineTrack, type WorkingTimeline } from "../../montage";
import type { TimelineClip } from "../../montage/clip";
import { ADJUST_ROW_EMPTY, ADJUST_ROW_FULL, laneHeight, NEW_TRACK_ZONE_H, SPLITTER_H } from "./geometry";

export type CutRow =
  | { kind: "newVideo" | "newAudio" | "splitter"; top: number; height: number }
  | { kind: "adjust"; track: TimelineTrack; top: number; height: number }
  | { kind: "lane"; track: TimelineTrack; top: number; height: number; tag: string }
  | { kind: "keys"; track: TimelineTrack; clip: TimelineClip; param: string; label: string; top: number; height: number };

export const KEY_ROW_H = 18;

/** The keyframe rows shown below a lane: the animated parameters of its clips whose rows are open. */
export type KeyRowsOf = (track: TimelineTrack) => { clip: TimelineClip; param: string; label: string }[];

export interface CutLayout {
  rows: CutRow[];
  height: number;
  /** Lanes by track id. */
  lanes: Map<string, Extract<CutRow, { kind: "lane" }>>;
}

/** V or A and the number counted from 1 at the first track of the kind in list order. */
export function trackTag(tracks: readonly TimelineTrack[], track: TimelineTrack): string {
  const same = tracks.filter((t) => t.kind === track.kind);
  return `${track.kind === "audio" ? "A" : "V"}${same.indexOf(track) + 1}`;
}

export function cutLayout(tl: Pick<WorkingTimeline, "tracks" | "adjust">, heights: ReadonlyMap<string, number> = new Map(), keyRows: KeyRowsOf = () => []): CutLayout {
  const rows: CutRow[] = [];
  let top = 0;
  type Loose = { kind: CutRow["kind"]; height: number; track?: TimelineTrack; tag?: string; clip?: TimelineClip; param?: string; label?: string };
  const keys = (track: TimelineTrack) => keyRows(track).forEach((k) => push({ kind: "keys", track, height: KEY_ROW_H, ...k }));
  const push = (row: Loose) => {
    rows.push({ ...row, top } as CutRow);
    top += row.height;
  };
  const h = (t: TimelineTrack) => heights.get(t.id) ?? laneHeight(t);
  push({ kind: "newVideo", height: NEW_TRACK_ZONE_H });
  const video = tl.tracks.filter((t) => t.kind === "video");
  for (const track of [...video].reverse()) {
    push({ kind: "adjust", track, height: tl.adjust.some((a) => a.above === track.id) ? ADJUST_ROW_FULL : ADJUST_ROW_EMPTY });
    push({ kind: "lane", track, height: h(track), tag: trackTag(tl.tracks, track) });
    keys(track);
  }
  push({ kind: "splitter", height: SPLITTER_H });
  for (const track of tl.tracks.filter((t) => t.kind === "audio")) {
    push({ kind: "lane", track, height: h(track), tag: trackTag(tl.tracks, track) });
    keys(track);
  }
  push({ kind: "newAudio", height: NEW_TRACK_ZONE_H });
  const lanes = new Map<string, Extract<CutRow, { kind: "lane" }>>();
  for (const r of rows) if (r.kind === "lane") lanes.set(r.track.id, r);
  return { rows, height: top, lanes };
}

/** The row under a y in content pixels. */
export const rowAt = (layout: CutLayout, y: number): CutRow | undefined => layout.rows.find((r) => y >= r.top && y < r.top + r.height);

export const contentEnd = (tl: Pick<WorkingTimeline, "clips" | "adjust">): number =>
  Math.max(
    tl.clips.reduce((m, c) => Math.max(m, clipEnd(c)), 0),
    tl.adjust.reduce((m, a) => Math.max(m, a.at + a.out), 0),
  );
