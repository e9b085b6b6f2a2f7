// Precompose selected clips into a new composition, and decompose a nested
// composition's clip back into its parent. Both change the project, not only
// the working timeline.
import { uid } from "../../core/model/uid";
import type { TimelineClip } from "../clip";
import { clipEnd, clipLength } from "../cliptime";
import { normalizeSource, normalizeTrack } from "../normalize";
import { newComposition, workingTimeline, writeBack } from "../project";
import type { Composition, MontageProject, TimelineTrack, TrackKind } from "../types";
import { editText } from "../texts";
import { expandLinks } from "./clips";

const PRECOMP_FOLDERS = ["Прекомпозиции", "Прекомпозы"];

export interface PrecomposeOptions {
  name?: string;
  /** "Оставить все атрибуты в исходной композиции" (one clip only). */
  keep?: boolean;
  /** Fit the new composition to the selected clips' range (default on). */
  trim?: boolean;
  open?: boolean;
}

export interface ProjectResult {
  project: MontageProject;
  toast?: string;
  /** The new selection in the active composition. */
  selection?: string[];
}

/** The precomposition folder, made when the project has none. */
export function precompFolder(project: MontageProject): { folders: MontageProject["compFolders"]; folderId: string } {
  const folder = project.compFolders.find((f) => PRECOMP_FOLDERS.includes(f.name));
  if (folder) return { folders: project.compFolders, folderId: folder.id };
  const made = { id: uid(), name: PRECOMP_FOLDERS[0]! };
  return { folders: [...project.compFolders, made], folderId: made.id };
}

/** "{name} Comp {n}" with the smallest n not a composition name (lower case). */
export function precomposeName(project: MontageProject, first: TimelineClip | undefined): string {
  const src = project.sources.find((s) => s.id === first?.sourceId);
  const base = src?.name || (typeof first?.gen?.type === "string" ? first.gen.type : "") || "Композиция";
  const used = new Set(project.timelines.map((c) => c.name.toLowerCase()));
  let n = 1;
  while (used.has(`${base} Comp ${n}`.toLowerCase())) n++;
  return `${base} Comp ${n}`;
}

function usedTracks(tracks: TimelineTrack[], clips: TimelineClip[], kind: TrackKind): TimelineTrack[] {
  const ids = new Set(clips.map((c) => c.trackId));
  return tracks.filter((t) => t.kind === kind && ids.has(t.id));
}

export function precompose(project: MontageProject, selection: readonly string[], options: PrecomposeOptions = {}): ProjectResult {
  const tl = workingTimeline(project);
  const ids = expandLinks(tl, selection);
  const moved = tl.clips.filter((c) => ids.has(c.id));
  if (!moved.length) return { project };
  const trim = options.trim !== false;
  const keep = options.keep === true && moved.length === 1;
  const start = Math.min(...moved.map((c) => c.at));
  const end = Math.max(...moved.map(clipEnd));
  const t0 = trim ? start : 0;
  const { folders, folderId } = precompFolder(project);
  const make = (kind: "video" | "audio") => {
    const used = usedTracks(tl.tracks, moved, kind);
    const made = (used.length ? used : [null]).map((_, i) => normalizeTrack({ id: uid(), kind, name: `${kind === "video" ? "Видео" : "Аудио"} ${i + 1}` }));
    return { used, made };
  };
  const video = make("video");
  const audio = make("audio");
  const trackMap = new Map<string, string>();
  video.used.forEach((t, i) => trackMap.set(t.id, video.made[i]!.id));
  audio.used.forEach((t, i) => trackMap.set(t.id, audio.made[i]!.id));
  const inner = moved.map((c) => {
    const base = { ...c, at: c.at - t0, trackId: trackMap.get(c.trackId!) ?? video.made[0]!.id, homeId: null };
    // Keep mode moves only the material: the outside clip keeps everything else.
    return keep ? { id: c.id, trackId: base.trackId, sourceId: c.sourceId, gen: c.gen, in: c.in, out: c.out, at: 0, z: 0 } as TimelineClip : base;
  });
  const movedIds = new Set(moved.map((c) => c.id));
  const comp: Composition = {
    ...newComposition({
      id: uid(),
      name: options.name?.trim() || precomposeName(project, moved[0]),
      fps: tl.fps,
      w: tl.w,
      h: tl.h,
      precomp: true,
      folderId,
      ...(trim ? {} : { durMode: tl.durMode, durSec: tl.durSec }),
    }),
    tracks: [...video.made, ...audio.made],
    clips: inner,
    transitions: tl.transitions.filter((t) => movedIds.has(t.aId) && movedIds.has(t.bId)).map((t) => ({ ...t, trackId: trackMap.get(t.trackId) ?? t.trackId })),
  };
  const length = keep ? clipLength(inner[0]!) : trim ? end - start : Math.max(end, tl.durMode === "fixed" && tl.durSec > 0 ? tl.durSec : end);
  const source = normalizeSource({ id: uid(), kind: "comp", compId: comp.id, name: comp.name, duration: length, w: comp.w, h: comp.h, fps: comp.fps, hasVideo: true, hasAudio: false });
  const topVideo = [...video.used].pop() ?? tl.tracks.find((t) => t.kind === "video")!;
  const outsideId = keep ? moved[0]!.id : uid();
  const outside: TimelineClip = keep
    ? { ...moved[0]!, sourceId: source.id, in: 0, out: length, speed: 1, reverse: false, freeze: false, hold: 0, revProxy: null }
    : { id: outsideId, trackId: topVideo.id, homeId: topVideo.id, sourceId: source.id, at: trim ? start : 0, in: 0, out: length, z: Math.min(...moved.map((c) => c.z ?? 0)) };
  const parent = { ...tl, sources: [...tl.sources, source], clips: [...tl.clips.filter((c) => !movedIds.has(c.id)), outside] };
  let next = writeBack({ ...project, compFolders: folders, timelines: [...project.timelines, comp] }, parent);
  if (options.open) next = { ...next, activeId: comp.id, openComps: [...next.openComps, comp.id] };
  return { project: next, selection: options.open ? [] : [outsideId] };
}

/** What a nested clip carries that decomposing cannot keep. */
function droppedParts(clip: TimelineClip, nested: Composition): string[] {
  const out: string[] = [];
  if ((clip.x ?? 0) || (clip.y ?? 0) || (clip.scale ?? 1) !== 1 || clip.scaleY != null || (clip.rot ?? 0) || clip.flipH || clip.flipV) out.push("трансформ");
  if ((clip.opacity ?? 1) !== 1) out.push("прозрачность");
  if (clip.effects?.length) out.push("эффекты");
  if (clip.masks?.length) out.push("маски");
  if ((clip.speed ?? 1) !== 1 || clip.reverse || clip.freeze) out.push("скорость");
  if (clip.kf && Object.values(clip.kf).some((k) => k?.length)) out.push("ключи");
  const contentEnd = nested.clips.reduce((m, c) => Math.max(m, clipEnd(c)), 0);
  if (clip.in > 0.000001 || clip.out < contentEnd - 0.000001) out.push("подрезка");
  return out;
}

/** "Разобрать": the nested composition's clips come into the parent; the composition goes when nothing else uses it. */
export function decompose(project: MontageProject, clipId: string): ProjectResult {
  const tl = workingTimeline(project);
  const clip = tl.clips.find((c) => c.id === clipId);
  const source = clip && tl.sources.find((s) => s.id === clip.sourceId && s.kind === "comp");
  const nested = source && project.timelines.find((c) => c.id === source.compId);
  if (!clip || !source || !nested) return { project };
  const offset = clip.at - clip.in;
  const byKind = (kind: string) => tl.tracks.filter((t) => t.kind === kind);
  const copies = nested.clips.map((c) => {
    const own = nested.tracks.find((t) => t.id === c.trackId);
    const kind = own?.kind ?? "video";
    const index = nested.tracks.filter((t) => t.kind === kind).indexOf(own!);
    const targets = byKind(kind).length ? byKind(kind) : byKind("video");
    const track = targets[Math.min(Math.max(0, index), targets.length - 1)]!;
    return { ...c, id: uid(), trackId: track.id, homeId: track.id, at: c.at + offset, linkId: null, replacesId: null, z: null };
  });
  const dropped = droppedParts(clip, nested);
  const parent = { ...tl, clips: [...tl.clips.filter((c) => c.id !== clipId), ...copies] };
  let next = writeBack(project, parent);
  const stillUsed = next.timelines.some((comp) => comp.clips.some((c) => c.sourceId === source.id));
  if (!stillUsed) {
    next = {
      ...next,
      sources: next.sources.filter((s) => s.id !== source.id),
      timelines: next.timelines.filter((c) => c.id !== nested.id),
      openComps: next.openComps.filter((id) => id !== nested.id),
    };
  }
  const v0 = editText(stillUsed ? "decomp_kept" : "decomp_gone");
  return { project: next, toast: dropped.length ? editText("decomp_dropped", v0, dropped.join(", ")) : editText("decomp_done", v0), selection: copies.map((c) => c.id) };
}
