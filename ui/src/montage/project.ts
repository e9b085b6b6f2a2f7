// Loading a stored project, writing it back as text, the working timeline
// and the project's own operations on compositions.
import { uid } from "../core/model/uid";
import { resolveLinks } from "./params/links/links";
import { montageSource } from "./composition";
import type { TimelineClip } from "./clip";
import { clipEnd, timelineTime } from "./cliptime";
import { defaultTracks, isObj, normalizeComposition, normalizeProjectShell, uniqueIds } from "./normalize";
import { fillRanks } from "./stacking";
import type { Composition, MontageProject, WorkingTimeline } from "./types";
import { FORMAT_VERSION } from "./types";

export interface Loaded {
  project: MontageProject;
  /** Newer format or unreadable text: shown, never edited or written. */
  readOnly: boolean;
  /** The stored text was not a project at all; it is kept as it is. */
  unreadable: boolean;
}

export function emptyProject(): MontageProject {
  return normalizeProjectShell({}, []);
}

/** A fresh composition; the caller gives the name and format when it has them. */
export function newComposition(fields: Partial<Composition> = {}): Composition {
  return normalizeComposition({ name: "Композиция 1", fps: 25, w: 1920, h: 1080, snap: true, tracks: defaultTracks(), clips: [], ...fields }, 0);
}

/** Older projects kept positions relative to the content box centre plus anchor; that offset moves into x and y. */
function migrateClip(comp: Composition, clip: TimelineClip): TimelineClip {
  const off = (t: number) => {
    const box = montageSource().contentBox(clip, comp as never, t);
    return { x: box.left + box.width / 2 + (clip.ax ?? 0), y: box.top + box.height / 2 + (clip.ay ?? 0) };
  };
  const now = off(clip.at);
  const kf = clip.kf;
  const moveKeys = (axis: "x" | "y") =>
    kf?.[axis]?.map((k) => (typeof k.v === "number" ? { ...k, v: k.v - off(timelineTime(clip, k.t))[axis] } : k));
  if (Math.abs(now.x) < 1e-9 && Math.abs(now.y) < 1e-9 && !kf?.x?.length && !kf?.y?.length) return clip;
  const nextKf = kf && (kf.x || kf.y) ? { ...kf, ...(kf.x ? { x: moveKeys("x")! } : {}), ...(kf.y ? { y: moveKeys("y")! } : {}) } : kf;
  return { ...clip, x: (clip.x ?? 0) - now.x, y: (clip.y ?? 0) - now.y, kf: nextKf ?? null };
}

function parse(text: unknown): { raw: Record<string, unknown> | null; unreadable: boolean } {
  if (isObj(text)) return { raw: text, unreadable: false };
  if (typeof text !== "string" || text.trim() === "") return { raw: null, unreadable: false };
  try {
    const v: unknown = JSON.parse(text);
    return isObj(v) ? { raw: v, unreadable: false } : { raw: null, unreadable: true };
  } catch {
    return { raw: null, unreadable: true };
  }
}

/** A legacy project's own fields, without those that moved into its composition. */
function legacyShell(raw: Record<string, unknown>): Record<string, unknown> {
  const shell = { ...raw };
  for (const k of ["tracks", "clips", "snap", "dur", "transitions", "markers"]) delete shell[k];
  return shell;
}

/** Never throws: malformed parts take their defaults or are dropped. */
export function loadProject(text: unknown): Loaded {
  const { raw, unreadable } = parse(text);
  if (!raw) return { project: emptyProject(), readOnly: unreadable, unreadable };
  const v = typeof raw.v === "number" && Number.isFinite(raw.v) ? raw.v : 1;
  const stored = Array.isArray(raw.timelines)
    ? raw.timelines.filter(isObj)
    : [{ name: "Композиция 1", fps: raw.fps, w: raw.w, h: raw.h, snap: raw.snap, tracks: raw.tracks, clips: raw.clips, transitions: raw.transitions, markers: raw.markers }];
  let timelines = uniqueIds(stored.map((c, i) => fillRanks(normalizeComposition(c, i))));
  if (v < FORMAT_VERSION) timelines = timelines.map((c) => ({ ...c, clips: c.clips.map((clip) => migrateClip(c, clip)) }));
  // Clips carrying parameter links start with the values they link to.
  if (timelines.some((c) => c.clips.some((clip) => clip.plink && Object.keys(clip.plink).length))) timelines = resolveLinks({ comps: timelines }).comps as Composition[];
  const project = normalizeProjectShell(Array.isArray(raw.timelines) ? raw : legacyShell(raw), timelines);
  return { project, readOnly: v > FORMAT_VERSION, unreadable: false };
}

export function projectText(project: MontageProject): string {
  return JSON.stringify(project);
}

const compEnd = (c: Composition) => c.clips.reduce((m, clip) => Math.max(m, clipEnd(clip)), 0);

/** The active composition (or a fresh one) with the project's sources and bins. */
export function workingTimeline(project: MontageProject): WorkingTimeline {
  const comp = project.timelines.find((c) => c.id === project.activeId) ?? project.timelines[0] ?? newComposition({ fps: project.fps, w: project.w, h: project.h });
  const sources = project.sources.map((s) => {
    if (s.kind !== "comp") return s;
    const nested = project.timelines.find((c) => c.id === s.compId);
    const duration = nested ? compEnd(nested) : s.duration;
    return duration === s.duration ? s : { ...s, duration };
  });
  return { ...comp, sources, bins: project.bins };
}

export function writeBack(project: MontageProject, timeline: WorkingTimeline): MontageProject {
  const { sources, bins, ...comp } = timeline;
  const known = project.timelines.some((c) => c.id === comp.id);
  if (known) return { ...project, sources, bins, timelines: project.timelines.map((c) => (c.id === comp.id ? (comp as Composition) : c)) };
  const content = comp.clips.length || comp.adjust.length || (comp.groups?.length ?? 0) || comp.markers.length;
  if (project.timelines.length === 0 && !content) return { ...project, sources, bins };
  const first = project.timelines.length === 0;
  return {
    ...project,
    sources,
    bins,
    timelines: [...project.timelines, comp as Composition],
    openComps: first ? [comp.id] : project.openComps,
    activeId: first ? comp.id : project.activeId,
  };
}

/** "Композиция {n}" with the smallest n not taken (compared in lower case). */
export function freeCompName(project: MontageProject): string {
  const used = new Set(project.timelines.map((c) => c.name.toLowerCase()));
  let n = 1;
  while (used.has(`композиция ${n}`)) n++;
  return `Композиция ${n}`;
}

export function createComposition(project: MontageProject): MontageProject {
  const active = project.timelines.find((c) => c.id === project.activeId);
  const comp = newComposition({ id: uid(), name: freeCompName(project), fps: active?.fps ?? project.fps, w: active?.w ?? project.w, h: active?.h ?? project.h });
  return { ...project, timelines: [...project.timelines, comp], openComps: [...project.openComps, comp.id], activeId: comp.id };
}

export function renameComposition(project: MontageProject, id: string, name: string): MontageProject {
  const clean = name.trim();
  if (!clean) return project;
  return { ...project, timelines: project.timelines.map((c) => (c.id === id ? { ...c, name: clean } : c)) };
}

export function deleteComposition(project: MontageProject, id: string): MontageProject {
  if (!project.timelines.some((c) => c.id === id)) return project;
  const timelines = project.timelines.filter((c) => c.id !== id);
  const openComps = project.openComps.filter((x) => x !== id);
  const activeId = project.activeId !== id ? project.activeId : (openComps[openComps.length - 1] ?? timelines[0]?.id ?? null);
  return { ...project, timelines, openComps, activeId };
}

export function openComposition(project: MontageProject, id: string): MontageProject {
  if (!project.timelines.some((c) => c.id === id)) return project;
  return { ...project, activeId: id, openComps: project.openComps.includes(id) ? project.openComps : [...project.openComps, id] };
}

export function closeCompTab(project: MontageProject, id: string): MontageProject {
  const index = project.openComps.indexOf(id);
  if (index < 0) return project;
  const openComps = project.openComps.filter((x) => x !== id);
  const activeId = project.activeId !== id ? project.activeId : (openComps[index - 1] ?? openComps[0] ?? null);
  return { ...project, openComps, activeId };
}

/** The scale (and vertical scale) that `fitNew` gives footage of w × h; values near 1 stay unset. */
export function fitNewScale(comp: Pick<Composition, "w" | "h" | "fitNew">, w: number, h: number): { scale?: number; scaleY?: number } {
  if (!(w > 0 && h > 0) || !comp.fitNew) return {};
  const f = Math.min(comp.w / w, comp.h / h);
  const set = (v: number) => (Math.abs(v - 1) < 1e-9 ? undefined : v);
  const pair =
    comp.fitNew === "fill"
      ? [Math.max(comp.w / w, comp.h / h) / f]
      : comp.fitNew === "stretch"
        ? [comp.w / w / f, comp.h / h / f]
        : [1 / f];
  const scale = set(pair[0]!);
  const scaleY = pair[1] === undefined ? undefined : set(pair[1]);
  return { ...(scale !== undefined ? { scale } : {}), ...(scaleY !== undefined ? { scaleY } : {}) };
}
