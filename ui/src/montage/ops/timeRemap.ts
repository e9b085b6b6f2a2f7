// Time remap on and off: speed, reverse and freeze become "remap" keys on
// the clip's own clock, and back.
import { evalKeys, setKey, type Keyframe } from "../params/keyframes";
import type { TimelineClip } from "../clip";
import { clipLength, sourceTime, timelineTime } from "../cliptime";
import type { OpResult, WorkingTimeline } from "../types";
import { sourceOf, unchanged } from "./clips";

const hasSpeedKeys = (c: TimelineClip) => (c.kf?.speed?.length ?? 0) > 0 || !!c.kfMod?.speed;

/** Samples at the frame rate reduced to straight runs within a quarter frame. */
function linearRuns(samples: { t: number; v: number }[], tol: number): { t: number; v: number }[] {
  const out = [samples[0]!];
  let i = 0;
  while (i < samples.length - 1) {
    let j = i + 1;
    const fits = (k: number) => {
      for (let m = i + 1; m < k; m++) {
        const line = samples[i]!.v + ((samples[k]!.v - samples[i]!.v) * (samples[m]!.t - samples[i]!.t)) / (samples[k]!.t - samples[i]!.t);
        if (Math.abs(samples[m]!.v - line) > tol) return false;
      }
      return true;
    };
    while (j + 1 < samples.length && fits(j + 1)) j++;
    out.push(samples[j]!);
    i = j;
  }
  return out;
}

export interface RemapResult extends OpResult {
  /** The conversion only approximates the speed keys; ask before committing. */
  inexact: boolean;
}

/** Speed, reverse and freeze as remap keys; the clip plays at speed 1 on its own clock afterwards. */
export function timeRemapOn(tl: WorkingTimeline, id: string): RemapResult {
  const clip = tl.clips.find((c) => c.id === id);
  const src = clip && sourceOf(tl, clip);
  if (!clip || !src || (src.kind !== "media" && src.kind !== "seq") || !src.hasVideo || (clip.kf?.remap?.length ?? 0) > 0) return { ...unchanged(tl), inexact: false };
  const length = clipLength(clip);
  const fps = tl.fps > 0 ? tl.fps : 25;
  let points: { t: number; v: number }[];
  let inexact = false;
  if (clip.freeze) points = [{ t: 0, v: clip.in }];
  else if (!hasSpeedKeys(clip)) points = [{ t: 0, v: sourceTime(clip, clip.at) }, { t: length, v: sourceTime(clip, clip.at + length) }];
  else {
    const n = Math.max(1, Math.round(length * fps));
    const samples = Array.from({ length: n + 1 }, (_, i) => {
      const t = Math.min(length, i / fps);
      return { t, v: sourceTime(clip, clip.at + t) };
    });
    points = linearRuns(samples, 0.25 / fps);
    inexact = true;
  }
  let remap: Keyframe[] | undefined;
  for (const p of points) remap = setKey(remap, clip.in + p.t, p.v, clip.freeze ? { ki: "hold" } : { ki: "lin" });
  // Other keys keep their moment on the timeline under the new clock.
  const kf: Record<string, Keyframe[]> = {};
  for (const [param, keys] of Object.entries(clip.kf ?? {})) {
    if (param === "speed" || param === "remap") continue;
    kf[param] = keys.map((k) => ({ ...k, t: clip.in + (timelineTime(clip, k.t) - clip.at) }));
  }
  kf.remap = remap!;
  const kfMod = clip.kfMod ? Object.fromEntries(Object.entries(clip.kfMod).filter(([k]) => k !== "speed")) : null;
  const next: TimelineClip = { ...clip, speed: 1, reverse: false, freeze: false, hold: 0, revProxy: null, out: clip.in + length, kf, kfMod };
  return { tl: { ...tl, clips: tl.clips.map((c) => (c === clip ? next : c)) }, inexact };
}

/** Drops the remap keys; `out` stays within the source. */
export function timeRemapOff(tl: WorkingTimeline, id: string): OpResult {
  const clip = tl.clips.find((c) => c.id === id);
  if (!clip?.kf?.remap) return unchanged(tl);
  const { remap: _gone, ...kf } = clip.kf;
  const duration = sourceOf(tl, clip)?.duration ?? 0;
  const out = duration > 0 ? Math.min(duration, clip.out) : clip.out;
  return { tl: { ...tl, clips: tl.clips.map((c) => (c === clip ? { ...c, kf, out: Math.max(c.in, out) } : c)) } };
}

/** A single hold key with the source time under the playhead, converting to remap first when needed. */
export function freezeAtPlayhead(tl: WorkingTimeline, id: string, playhead: number): RemapResult {
  const clip = tl.clips.find((c) => c.id === id);
  if (!clip) return { ...unchanged(tl), inexact: false };
  const on = clip.kf?.remap?.length ? { tl, inexact: false } : timeRemapOn(tl, id);
  const c = on.tl.clips.find((x) => x.id === id)!;
  if (!c.kf?.remap) return { ...unchanged(tl), inexact: false };
  const u = sourceTime(c, playhead);
  const at = evalKeys(c.kf.remap, u);
  const v = typeof at === "number" && Number.isFinite(at) ? Math.max(0, at) : c.in;
  const remap = setKey(undefined, c.in, v, { ki: "hold" });
  return { tl: { ...on.tl, clips: on.tl.clips.map((x) => (x === c ? { ...c, kf: { ...c.kf, remap } } : x)) }, inexact: on.inexact };
}
