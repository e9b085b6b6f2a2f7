// Applying the settings dialog to a composition: layers keep their place by
// the anchor and their size in pixels, and clips and keys move onto the new
// frame grid. Creating a composition through the dialog is here too.
import {
  clipLength,
  fitNewScale,
  freeCompName,
  newComposition,
  normalizeTrack,
  sourceTime,
  timelineTime,
  type Composition,
  type MediaSource,
  type MontageProject,
  type TimelineClip,
  type TimelineTrack,
} from "../../montage";
import { uid } from "../../core/model/uid";
import { locale, translate } from "../../core/texts";
import { normalizeSettings, writeSettings, type Anchor, type WorkingCopy } from "./settings";

const ANCHOR_POINT: Record<Anchor, [number, number]> = {
  tl: [0, 0], t: [0.5, 0], tr: [1, 0], l: [0, 0.5], c: [0.5, 0.5], r: [1, 0.5], bl: [0, 1], b: [0.5, 1], br: [1, 1],
};

type Keys = NonNullable<TimelineClip["kf"]>;

function mapKeyValues(kf: Keys | null | undefined, param: string, fn: (v: number) => number): Keys | null {
  const keys = kf?.[param];
  if (!kf || !keys?.length) return kf ?? null;
  return { ...kf, [param]: keys.map((k) => ({ ...k, v: typeof k.v === "number" ? fn(k.v) : k.v.map(fn) })) };
}

function resizeClip(clip: TimelineClip, src: MediaSource | undefined, dx: number, dy: number, oldC: { w: number; h: number }, newC: { w: number; h: number }): TimelineClip {
  let out = clip;
  if (!clip.parentId && (dx !== 0 || dy !== 0)) {
    let kf = mapKeyValues(out.kf, "x", (v) => v + dx);
    kf = mapKeyValues(kf, "y", (v) => v + dy);
    out = { ...out, x: (out.x ?? 0) + dx, y: (out.y ?? 0) + dy, kf };
  }
  if (clip.gen || !src || !(src.w > 0 && src.h > 0)) return out;
  const f = Math.min(oldC.w / src.w, oldC.h / src.h) / Math.min(newC.w / src.w, newC.h / src.h);
  if (Math.abs(f - 1) <= 1e-9) return out;
  let kf = mapKeyValues(out.kf, "scale", (v) => v * f);
  kf = mapKeyValues(kf, "scaleY", (v) => v * f);
  return { ...out, scale: (out.scale ?? 1) * f, ...(typeof out.scaleY === "number" ? { scaleY: out.scaleY * f } : {}), kf };
}

type Frame = Pick<Composition, "w" | "h" | "fitNew">;

/** Footage placed by `fitNew` for the old frame, scaled as `fitNew` places it in the new one; its place stays. */
function refitClip(clip: TimelineClip, src: MediaSource, oldC: Frame, newC: Frame): TimelineClip {
  const before = fitNewScale(oldC, src.w, src.h);
  const after = fitNewScale(newC, src.w, src.h);
  const fx = (after.scale ?? 1) / (before.scale ?? 1);
  const fy = (after.scaleY ?? after.scale ?? 1) / (before.scaleY ?? before.scale ?? 1);
  if (Math.abs(fx - 1) <= 1e-9 && Math.abs(fy - 1) <= 1e-9) return clip;
  const unit = (v: number) => (Math.abs(v - 1) <= 1e-9 ? undefined : v);
  const scale = unit((clip.scale ?? 1) * fx);
  const hasY = typeof clip.scaleY === "number" || Math.abs(fx - fy) > 1e-9;
  const scaleY = hasY ? unit((clip.scaleY ?? clip.scale ?? 1) * fy) : undefined;
  let kf = mapKeyValues(clip.kf, "scale", (v) => v * fx);
  kf = mapKeyValues(kf, "scaleY", (v) => v * fy);
  const { scale: _s, scaleY: _y, ...rest } = clip;
  return { ...rest, ...(scale !== undefined ? { scale } : {}), ...(scaleY !== undefined ? { scaleY } : {}), kf };
}

const grid = (t: number, fps: number) => Math.round(t * fps) / fps;
const EPS = 1e-9;

function retimeClip(clip: TimelineClip, fps: number, count: { clips: number; keys: number }): TimelineClip {
  const at = Math.max(0, grid(clip.at, fps));
  let next: TimelineClip = { ...clip, at };
  let moved = Math.abs(at - clip.at) > EPS;
  const fixedLength = (clip.kf?.speed?.length ?? 0) > 0 || (clip.kf?.remap?.length ?? 0) > 0 || clip.freeze;
  if (!fixedLength) {
    const length = clipLength(clip);
    const end = at + length;
    const e = grid(end, fps);
    if (Math.abs(e - end) > EPS && e > at) {
      const stretch = (e - at) * Math.abs(clip.speed ?? 1);
      next = clip.reverse ? { ...next, in: Math.max(0, clip.out - stretch) } : { ...next, out: clip.in + stretch };
      moved = true;
    }
  }
  if (moved) count.clips++;
  if (!next.kf) return next;
  const kf: Keys = {};
  for (const [param, keys] of Object.entries(next.kf)) {
    kf[param] = keys.map((k) => {
      const u = sourceTime(next, grid(timelineTime(next, k.t), fps));
      if (Math.abs(u - k.t) <= 1e-6) return k;
      count.keys++;
      return { ...k, t: u };
    });
  }
  return { ...next, kf };
}

export interface Applied {
  project: MontageProject;
  /** The fading notice; null when neither rate nor size changed anything. */
  notice: string | null;
}

const rateText = (fps: number) => (Math.round(fps * 1000) / 1000).toLocaleString(locale(), { maximumFractionDigits: 3, useGrouping: false });

/**
 * The composition adapted to the working copy's size and rate, and the settings written.
 * Footage of the `refit` size (the clip the composition is taken to) fills the new frame
 * as `fitNew` would place it, instead of keeping its size in pixels.
 */
export function adaptComposition(comp: Composition, sources: readonly MediaSource[], wc: WorkingCopy, refit?: { w: number; h: number }): { comp: Composition; clips: number; keys: number } {
  const norm = normalizeSettings(wc) as Composition;
  const sizeChanged = norm.w !== comp.w || norm.h !== comp.h;
  const rateChanged = Math.abs(norm.fps - comp.fps) > 1e-6;
  let clips = comp.clips;
  if (sizeChanged) {
    const [ax, ay] = ANCHOR_POINT[norm.anchor ?? "c"];
    const dx = (ax - 0.5) * (norm.w - comp.w);
    const dy = (ay - 0.5) * (norm.h - comp.h);
    const byId = new Map(sources.map((s) => [s.id, s]));
    clips = clips.map((c) => {
      const src = c.sourceId ? byId.get(c.sourceId) : undefined;
      if (refit && src && !c.gen && src.w === refit.w && src.h === refit.h) return refitClip(c, src, comp, norm);
      return resizeClip(c, src, dx, dy, comp, norm);
    });
  }
  const count = { clips: 0, keys: 0 };
  if (rateChanged) clips = clips.map((c) => retimeClip(c, norm.fps, count));
  return { comp: writeSettings({ ...comp, clips }, wc), ...count };
}

/** The dialog's "ОК" on an existing composition. */
export function applyCompSettings(project: MontageProject, compId: string, wc: WorkingCopy): Applied {
  const comp = project.timelines.find((c) => c.id === compId);
  if (!comp) return { project, notice: null };
  const out = adaptComposition(comp, project.sources, wc);
  const next = { ...project, timelines: project.timelines.map((c) => (c.id === compId ? out.comp : c)) };
  const parts: string[] = [];
  if (Math.abs(out.comp.fps - comp.fps) > 1e-6) {
    parts.push(translate("editor.comp.rate_changed", { v0: rateText(comp.fps), v1: rateText(out.comp.fps) }));
    if (out.keys) parts.push(translate("editor.comp.keys_moved", { v0: out.keys }));
    if (out.clips) parts.push(translate("editor.comp.edges_moved", { v0: out.clips }));
  }
  if (out.comp.w !== comp.w || out.comp.h !== comp.h)
    parts.push(translate("editor.comp.size_changed", { v0: `${comp.w}×${comp.h}`, v1: `${out.comp.w}×${out.comp.h}` }));
  const changed = JSON.stringify(comp.clips) !== JSON.stringify(out.comp.clips) || parts.length > 0;
  return { project: next, notice: changed && parts.length ? parts.join(" · ") : null };
}

const track = (kind: "video" | "audio", n: number): TimelineTrack =>
  normalizeTrack({ id: uid(), kind, name: `${kind === "video" ? "Видео" : "Аудио"} ${n}` });

/** A new composition from the dialog, appended, opened and made active. */
export function createFromSettings(project: MontageProject, wc: WorkingCopy): { project: MontageProject; id: string } {
  const id = uid();
  const v = Math.min(20, Math.max(1, Math.round(wc.tracksV)));
  const a = Math.min(20, Math.max(0, Math.round(wc.tracksA)));
  const base = newComposition({ id, name: wc.name.trim() || freeCompName(project) });
  const tracks = v === 3 && a === 3 ? base.tracks : [...Array.from({ length: v }, (_, i) => track("video", i + 1)), ...Array.from({ length: a }, (_, i) => track("audio", i + 1))];
  const comp = writeSettings({ ...base, tracks }, { ...wc, name: base.name });
  return { id, project: { ...project, timelines: [...project.timelines, comp], openComps: [...project.openComps, id], activeId: id } };
}
