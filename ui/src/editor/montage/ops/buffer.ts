// Copy, cut and paste of clips through one in-memory clip buffer shared by
// every edit page while the program runs.
import { uid } from "../../../core/model/uid";
import type { TimelineClip } from "../../timeline/clip";
import type { AdjustmentLayer, MediaSource, OpResult, WorkingTimeline } from "../types";
import { editText } from "../texts";
import { expandLinks, overwrite, trackOf } from "./clips";
import { deleteSelection } from "./delete";

export interface BufferedClip {
  clip: TimelineClip;
  kind: string;
  /** Index of its track among the tracks of its kind. */
  index: number;
}

export interface ClipBuffer {
  clips: BufferedClip[];
  adjust: (AdjustmentLayer & { index: number })[];
  sources: MediaSource[];
  projectId: string | null;
  name: string;
}

let buffer: ClipBuffer | null = null;

export const clipBuffer = (): ClipBuffer | null => buffer;
export function setClipBuffer(next: ClipBuffer | null): void {
  buffer = next;
}

/** The selection (clips with their links) as a buffer, times relative to the earliest item. */
export function copySelection(tl: WorkingTimeline, selection: readonly string[], from: { projectId: string | null; name: string }): ClipBuffer | null {
  const ids = expandLinks(tl, selection);
  const clips = tl.clips.filter((c) => ids.has(c.id));
  const adjust = tl.adjust.filter((a) => selection.includes(a.id));
  if (!clips.length && !adjust.length) return null;
  const t0 = Math.min(...clips.map((c) => c.at), ...adjust.map((a) => a.at));
  const video = tl.tracks.filter((t) => t.kind === "video");
  const used = new Set(clips.map((c) => c.sourceId).filter(Boolean));
  return {
    clips: clips.map((c) => {
      const track = trackOf(tl, c.trackId)!;
      return { clip: { ...c, at: c.at - t0 }, kind: track.kind, index: tl.tracks.filter((t) => t.kind === track.kind).indexOf(track) };
    }),
    adjust: adjust.map((a) => ({ ...a, at: a.at - t0, index: video.findIndex((t) => t.id === a.above) })),
    sources: tl.sources.filter((s) => used.has(s.id)),
    projectId: from.projectId,
    name: from.name,
  };
}

/** Copies, then deletes without ripple. */
export function cutSelection(tl: WorkingTimeline, selection: readonly string[], from: { projectId: string | null; name: string }): OpResult & { buffer: ClipBuffer | null } {
  const copied = copySelection(tl, selection, from);
  return { ...deleteSelection(tl, selection), buffer: copied };
}

/** The buffer's sources mapped onto this timeline's: same id, same media row, or added. */
function mergeSources(tl: WorkingTimeline, sources: MediaSource[]): { sources: MediaSource[]; map: Map<string, string> } {
  const map = new Map<string, string>();
  const out = [...tl.sources];
  for (const s of sources) {
    if (out.some((x) => x.id === s.id)) map.set(s.id, s.id);
    else {
      const same = s.mediaId ? out.find((x) => x.mediaId === s.mediaId) : undefined;
      if (same) map.set(s.id, same.id);
      else (out.push(s), map.set(s.id, s.id));
    }
  }
  return { sources: out, map };
}

/** Pastes at the playhead; `timecode` formats the toast's time. */
export function pasteClips(tl: WorkingTimeline, buf: ClipBuffer | null, playhead: number, timecode: (t: number) => string = (t) => `${t.toFixed(2)} с`): OpResult & { ids: string[] } {
  if (!buf || (!buf.clips.length && !buf.adjust.length)) return { tl, toast: editText("buffer_empty"), ids: [] };
  const { sources, map } = mergeSources(tl, buf.sources);
  const links = new Map<string, string>();
  const skipped: string[] = [];
  const made: TimelineClip[] = [];
  for (const { clip, kind, index } of buf.clips) {
    if (clip.sourceId && !map.has(clip.sourceId)) {
      skipped.push(clip.name || clip.id);
      continue;
    }
    const own = trackOf(tl, clip.trackId);
    const ofKind = tl.tracks.filter((t) => t.kind === kind);
    const track = own && own.kind === kind ? own : ofKind[Math.min(index, ofKind.length - 1)];
    if (!track) continue;
    let linkId: string | null = null;
    if (clip.linkId) {
      if (!links.has(clip.linkId)) links.set(clip.linkId, uid());
      linkId = links.get(clip.linkId)!;
    }
    const next: TimelineClip = { ...clip, id: uid(), trackId: track.id, homeId: track.id, at: playhead + clip.at, linkId, replacesId: null, z: null };
    if (clip.sourceId) next.sourceId = map.get(clip.sourceId)!;
    made.push(next);
  }
  const video = tl.tracks.filter((t) => t.kind === "video");
  const adjust = buf.adjust.map(({ index, ...a }) => ({
    ...a,
    id: uid(),
    at: playhead + a.at,
    above: video.some((t) => t.id === a.above) ? a.above : (video[Math.max(0, index)] ?? video[0])?.id ?? a.above,
    masks: a.masks.map((m) => ({ ...m, id: uid() })),
  }));
  const ids = made.map((c) => c.id);
  const placed = overwrite({ ...tl, sources, clips: [...tl.clips, ...made], adjust: [...tl.adjust, ...adjust] }, new Set(ids));
  const first = made.length ? Math.min(...made.map((c) => c.at)) : playhead;
  const parts = [editText("pasted", made.length + adjust.length, timecode(first))];
  if (skipped.length) parts.push(editText("paste_skipped", skipped.join(", ")));
  return { tl: placed, toast: parts.join(" "), ids };
}

