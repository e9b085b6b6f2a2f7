// Sound against picture: the plan text, the sync rows written as CSV and
// their summary, and the runner that plays the scenes and measures them.
import { currentEngine } from "../../media/audio/binding";
import { existingContext, sharedContext } from "../../media/audio/context";
import { wcLastShown } from "../../media/decode/wcPool";
import { followStats, resetFollowStats, type FollowStats } from "../../media/viewer/followStats";
import { engineModuleReady } from "../../media/viewer/frameRenderer";
import { publishedTime } from "../../media/viewer/timeStore";
import { peakBuckets, waveform } from "../../core/media/mediaApi";
import { startJob } from "../../core/native/jobs";
import { waveDelta, waveStats, type WaveStats } from "../../media/waveStats";
import { buildExport } from "../../montage/export/flatten";
import { exportSpec } from "../../montage/export/spec";
import { appStore } from "../../core/store";
import { errorText, isoNow, round, sleep, writeQuiet } from "../io";
import { mergeFlags, readFlags } from "../flags";
import { mediaFiles } from "../media";
import { partRunner, type PartReport } from "../parts";
import { listenPageErrors, quietStore } from "../quiet";
import { kindList } from "../select";
import { rulerEl, transportButton, transportPlaying } from "../measure/counters";
import { benchDiag } from "../measure/diag";
import { gpuStat, powerStat, workset } from "../measure/probes";
import { bisectSeek, rulerPress, rulerRelease, seekSpan, type SeekSpan } from "../measure/ruler";
import { base64 } from "../measure/shots";
import { BLOCK_FRAMES, acquireTap, interleaved, releaseTaps, routeVideos, soundUnlocked } from "../measure/tap";
import { DEFAULT_PERIOD_MS, dropStats, sampleIntervals } from "../measure/stats";
import { goldenMontageScenes } from "../scenes/golden";
import { benchCleanup, goldenMediaRow } from "../scenes/open";
import type { TimelineDoc } from "../scenes/timelines";
import { floorMedian, runFloor } from "./base";
import { allowAsset, specOptions, workingTimeline } from "./exports";
import { openCopyAt, openedPlayhead, registerGolden } from "./golden";
import { shownFlags } from "./gpu06";

export const DEFAULT_SYNC_SEC = 605;
export const FRAME_S = 1 / 25;

export interface Gpu08Plan {
  variant: "a" | "b";
  file: string;
  sec: number;
  selected: (part: string) => boolean;
  tags: string[];
}

export function gpu08Plan(plan: string): Gpu08Plan {
  const variant = plan.startsWith("gpu08b") ? "b" : "a";
  const sec = /sec=(\d+)/.exec(plan);
  // "sec=" is a setting, not a kind.
  const kinds = plan.replace(/\s*sec=\d+/g, "");
  return { variant, file: `gpu08${variant}-report.json`, sec: sec ? Number(sec[1]) : DEFAULT_SYNC_SEC, selected: kindList(kinds), tags: variant === "a" ? ["before", "after"] : ["after-wc"] };
}

/** The parts a tag runs, in order; the ordinary route also checks outputs, waveforms, clicks and parity. */
export const tagParts = (variant: "a" | "b", tag: string): string[] =>
  ["sync", "resume", "sausage", ...(variant === "a" ? ["sink", "wave", "clicks", "parity"] : [])].map((k) => `${k}:${tag}`);

export type SyncRow =
  | { wc: false; wall: number; ph: number; frameT: number; audioAtShow: number | null; elementT: number; audioNow: number | null; aheadMs: number }
  | { wc: true; wall: number; ph: number; frameT: number; audioAtShow: number | null };

const fixed = (v: number | null, places: number): string => (v === null || !Number.isFinite(v) ? "" : v.toFixed(places));

export function syncCsvLine(r: SyncRow): string {
  const head = [fixed(r.wall, 3), fixed(r.ph, 4), fixed(r.frameT, 4), fixed(r.audioAtShow, 4)];
  if (r.wc) return [...head, "1"].join(",");
  return [...head, "0", fixed(r.elementT, 4), fixed(r.audioNow, 4), fixed(r.aheadMs, 1)].join(",");
}

export const syncCsv = (rows: readonly SyncRow[]): string => rows.map(syncCsvLine).join("\n");

const median = (list: readonly number[]): number => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
};

/** The audio time against the middle of the frame, in ms. */
export const syncError = (r: SyncRow): number => (r.frameT + 0.5 * FRAME_S - r.audioAtShow!) * 1000;

export function syncSummary(rows: readonly SyncRow[]) {
  const known = rows.filter((r) => r.audioAtShow !== null && Number.isFinite(r.audioAtShow));
  if (known.length === 0) return { n: 0 };
  const errs = known.map((r) => ({ wall: r.wall, e: syncError(r) }));
  const lastWall = Math.max(...errs.map((x) => x.wall));
  const inWindow = (a: number, b: number) => errs.filter((x) => x.wall >= a && x.wall <= b).map((x) => x.e);
  const first = inWindow(2, 12);
  const last = inWindow(lastWall - 10, lastWall);
  const firstMs = first.length ? median(first) : median(errs.map((x) => x.e));
  const lastMs = median(last);
  const abs = errs.map((x) => Math.abs(x.e)).sort((a, b) => a - b);
  const minutes = Math.floor(lastWall / 60) + 1;
  const perMinuteMs = Array.from({ length: minutes }, (_, m) => inWindow(m * 60, m * 60 + 60 - 1e-9))
    .map((list) => (list.length ? round(median(list), 2) : null));
  return {
    n: errs.length,
    firstMs: round(firstMs, 2),
    lastMs: round(lastMs, 2),
    driftMs: round(lastMs - firstMs, 2),
    driftFrames: round((lastMs - firstMs) / 40, 3),
    medianMs: round(median(errs.map((x) => x.e)), 2),
    p95AbsMs: round(abs[Math.min(abs.length - 1, Math.floor(0.95 * abs.length))]!, 2),
    maxAbsMs: round(abs[abs.length - 1]!, 2),
    offFramePct: round((100 * abs.filter((a) => a > 20).length) / abs.length, 2),
    perMinuteMs,
  };
}

// The runner: playback of the sync sample and of the golden sausage with
// their frames sampled against the audio clock, seeks during playback, a
// change of output device, exports of the reference mixes and the engine
// switched off during playback.

type Rec = Record<string, unknown>;

export const GPU08_READINGS = ["audio", "render", "montage", "color", "fx", "webcodecs"] as const;
const START_FLAGS = ["enabled", ...GPU08_READINGS] as const;

/** Variant B starts with all seven flags on, A with them off. */
export const startSet08 = (variant: "a" | "b"): Record<string, boolean> => Object.fromEntries(START_FLAGS.map((f) => [f, variant === "b"]));

export const SAMPLES = { sync: "sync630.mp4", sine: "sine.m4a", music: "music.m4a", musicv: "music.mp4", music44: "music44.m4a" } as const;
export type SampleKey = keyof typeof SAMPLES;

/** Each sample's path: found by name, else formed beside the sync sample. */
export function samplePaths(paths: readonly string[]): Partial<Record<SampleKey, string>> {
  const byName = (name: string) => paths.find((p) => p.replace(/\\/g, "/").split("/").pop() === name);
  const sync = byName(SAMPLES.sync);
  const sep = sync?.includes("\\") && !sync.includes("/") ? "\\" : "/";
  const dir = sync ? sync.slice(0, sync.lastIndexOf(sep)) : null;
  const out: Partial<Record<SampleKey, string>> = {};
  for (const [key, name] of Object.entries(SAMPLES) as [SampleKey, string][]) {
    const found = byName(name) ?? (dir !== null ? `${dir}${sep}${name}` : undefined);
    if (found) out[key] = found;
  }
  return out;
}

const audioTrack = (id: string, name: string, extra: Rec = {}): Rec => ({ id, kind: "audio", name, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null, ...extra });
const videoTrack = (id: string, name: string): Rec => ({ id, kind: "video", name, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });
const soundSource = (id: string, mediaId: string, duration: number, video: boolean): Rec => ({ id, binId: null, kind: "media", mediaId, compId: null, seq: null, name: id, duration, w: video ? 1280 : 0, h: video ? 720 : 0, fps: 25, hasAudio: true, hasVideo: video, proxy: null, peaks: null, aproxy: null });

function benchTimeline(prefix: string, sources: Rec[], tracks: Rec[], clips: Rec[]) {
  const id = `${prefix}${Math.random().toString(36).slice(2, 10)}`;
  return { v: 2 as const, sources, bins: [], timelines: [{ id, name: "GPU-08 bench", fps: 25, w: 1280, h: 720, snap: true, tracks, clips }], activeId: id, openComps: [id] };
}

/** The sync sample's picture and sound as two linked clips over its 630 s. */
export function syncDoc(mediaId: string) {
  const clip = (id: string, trackId: string) => ({ id, trackId, sourceId: "s_sync", at: 0, in: 0, out: 630, muted: false, linkId: "L1" });
  return benchTimeline("g8", [soundSource("s_sync", mediaId, 630, true)], [videoTrack("v1", "Видео 1"), audioTrack("a1", "Аудио 1")], [clip("cv", "v1"), clip("ca", "a1")]);
}

export interface MixIds {
  music: string;
  musicv: string;
  sine: string;
  music44: string;
}

const key = (t: number, v: number) => ({ t, v, ki: "lin", eo: [1 / 3, 1 / 3], ei: [2 / 3, 2 / 3] });
const VOLUME_KEYS = { volume: [key(2.5, 1), key(4, 0.2), key(6, 1.5)] };

/** The ten reference mixes: ids and their timelines. */
export function referenceMixes(m: MixIds): { id: string; doc: ReturnType<typeof benchTimeline> }[] {
  const sources = [soundSource("s_mu", m.music, 20, false), soundSource("s_mv", m.musicv, 20, true), soundSource("s_si", m.sine, 60, false), soundSource("s_m4", m.music44, 20, false)];
  const p = (extra: Rec = {}): Rec => ({ id: "p", trackId: "a1", sourceId: "s_mu", at: 0, in: 2, out: 8, muted: false, ...extra });
  const one = (extra: Rec = {}, track: Rec = {}) => benchTimeline("g8p", sources, [audioTrack("a1", "Аудио 1", track)], [p(extra)]);
  const eq = { id: "afx_eq", type: "eq", on: true, bands: [{ kind: "highpass", f: 100, g: 0, q: 0.7 }, { kind: "lowshelf", f: 120, g: 6, q: 0.7 }, { kind: "peaking", f: 1000, g: 0, q: 1 }, { kind: "highshelf", f: 8000, g: -6, q: 0.7 }] };
  const comp = { id: "afx_comp", type: "comp", on: true, threshold: -24, ratio: 4, attack: 5, release: 100, makeup: 6, knee: 6 };
  return [
    { id: "P1-plain", doc: one() },
    { id: "P2-vol-fades", doc: one({ volume: 0.5, fadeIn: 0.5, fadeOut: 0.5 }) },
    { id: "P3-keys", doc: one({ kf: VOLUME_KEYS }) },
    { id: "P3b-keys-track-gain", doc: one({ kf: VOLUME_KEYS }, { gain: 0.5 }) },
    { id: "P4-plus6db", doc: one({ volume: 2 }) },
    { id: "P5-eq", doc: one({ afx: [eq] }) },
    { id: "P6-comp", doc: one({ afx: [comp] }) },
    {
      id: "P7-mix-mute",
      doc: benchTimeline("g8p", sources, [audioTrack("a1", "Аудио 1"), audioTrack("a2", "Аудио 2", { muted: true }), audioTrack("a3", "Аудио 3")], [
        p({ volume: 0.7 }),
        { id: "q", trackId: "a2", sourceId: "s_si", at: 0, in: 0, out: 6, muted: false },
        { id: "r", trackId: "a3", sourceId: "s_m4", at: 5, in: 0, out: 6, muted: false, volume: 0.5 },
      ]),
    },
    { id: "P7s-solo", doc: benchTimeline("g8p", sources, [audioTrack("a1", "Аудио 1"), audioTrack("a2", "Аудио 2", { solo: true })], [p(), { id: "q", trackId: "a2", sourceId: "s_si", at: 0, in: 0, out: 6, muted: false, volume: 0.4 }]) },
    { id: "P8-video-own", doc: benchTimeline("g8p", sources, [videoTrack("v1", "Видео 1")], [{ ...p({ volume: 0.8, fadeOut: 1 }), trackId: "v1", sourceId: "s_mv" }]) },
  ];
}

/** The summary of one stretch of errors: count, median and worst size. */
export function errorSpread(rows: readonly SyncRow[], from: number, to: number): { n: number; medianMs: number | null; maxAbsMs: number | null } {
  const errs = rows.filter((r) => r.audioAtShow !== null && Number.isFinite(r.audioAtShow) && r.wall >= from && r.wall < to).map(syncError);
  if (errs.length === 0) return { n: 0, medianMs: null, maxAbsMs: null };
  return { n: errs.length, medianMs: round(median(errs), 2), maxAbsMs: round(Math.max(...errs.map(Math.abs)), 2) };
}

/** The other output: the first whose id is not "default" and whose label is not within the default's label. */
export function otherOutput(devices: readonly { id: string; label: string }[]): { id: string; label: string } | null {
  const def = devices.find((d) => d.id === "default");
  return devices.find((d) => d.id !== "default" && !(def && d.label !== "" && def.label.includes(d.label))) ?? null;
}

export const rulerTargets = (cycles: number, base: number, span: number, step: number, offset = 0): number[] =>
  Array.from({ length: cycles }, (_, c) => round(base + span * ((c * step + offset) % 1), 4));

const readings = (flags: Record<string, boolean>) => shownFlags(flags, GPU08_READINGS);

function ctxFigures(): Rec | null {
  const ctx = existingContext() ?? sharedContext();
  if (!ctx) return null;
  return { rate: ctx.sampleRate, base: ctx.baseLatency ?? null, out: (ctx as { outputLatency?: number }).outputLatency ?? null, state: ctx.state };
}

export type Clip = { id: string; at: number; in: number };
const clipsOf = (doc: TimelineDoc): Map<string, Clip> => new Map(((doc.timelines[0]?.clips ?? []) as Rec[]).map((c) => [String(c.id), { id: String(c.id), at: Number(c.at), in: Number(c.in) }]));

type SoundElement = Pick<HTMLMediaElement, "paused" | "seeking" | "currentTime" | "playbackRate">;

/**
 * A sound element's timeline time `aheadS` seconds from now; null while it
 * is paused or seeking, since a seeking element answers its target and plays nothing.
 */
export function elementAudioTime(el: SoundElement, clip: Clip, aheadS: number): number | null {
  if (el.paused || el.seeking) return null;
  return clip.at + (el.currentTime - clip.in) + aheadS * el.playbackRate;
}

/** The timeline's audio time at a page moment: the engine's clock, else a sounding element, else unknown. */
function audioTimeAt(clips: Map<string, Clip>, perfT: number): number | null {
  const engine = currentEngine();
  if (engine?.playing) return engine.clock.now(perfT);
  for (const el of Array.from(document.querySelectorAll<HTMLMediaElement>("audio[data-clip-audio]"))) {
    const clip = clips.get(el.dataset.clipAudio ?? "");
    const t = clip ? elementAudioTime(el, clip, (perfT - performance.now()) / 1000) : null;
    if (t !== null) return t;
  }
  return null;
}

interface Sampler {
  stop(): { rows: SyncRow[]; rates: Record<string, number> };
}

type FrameCallbackVideo = HTMLVideoElement & { requestVideoFrameCallback?: (cb: (now: number, meta: { mediaTime: number; expectedDisplayTime: number }) => void) => number };

function startSampler(doc: TimelineDoc): Sampler {
  const clips = clipsOf(doc);
  const rows: SyncRow[] = [];
  const rates: Record<string, number> = {};
  const hooked = new WeakSet<HTMLVideoElement>();
  const t0 = performance.now();
  let running = true;
  const wall = (now: number) => (now - t0) / 1000;
  const hook = (v: FrameCallbackVideo) => {
    if (hooked.has(v) || typeof v.requestVideoFrameCallback !== "function") return;
    hooked.add(v);
    const onFrame = (now: number, meta: { mediaTime: number; expectedDisplayTime: number }) => {
      if (!running) return;
      const clip = clips.get(v.dataset.clipVideo ?? "");
      if (!v.paused && clip) {
        const at = performance.now();
        rows.push({ wc: false, wall: wall(now), ph: publishedTime(), frameT: clip.at + meta.mediaTime - clip.in, audioAtShow: audioTimeAt(clips, meta.expectedDisplayTime), elementT: clip.at + v.currentTime - clip.in, audioNow: audioTimeAt(clips, at), aheadMs: meta.expectedDisplayTime - at });
        const sound = document.querySelector<HTMLMediaElement>("audio[data-clip-audio]");
        if (sound) rates[String(sound.playbackRate)] = (rates[String(sound.playbackRate)] ?? 0) + 1;
      }
      v.requestVideoFrameCallback!(onFrame);
    };
    v.requestVideoFrameCallback(onFrame);
  };
  const scan = () => {
    for (const v of Array.from(document.querySelectorAll<HTMLVideoElement>("video"))) if (v.getBoundingClientRect().width > 0) hook(v);
  };
  scan();
  const timer = setInterval(scan, 250);
  let lastPts: number | null = null;
  const wcLoop = () => {
    if (!running) return;
    const shown = wcLastShown();
    if (shown && shown.pts !== lastPts && transportPlaying()) {
      lastPts = shown.pts;
      const clip = clips.get(shown.layer);
      const now = performance.now();
      rows.push({ wc: true, wall: wall(now), ph: publishedTime(), frameT: clip ? clip.at + shown.pts - clip.in : shown.t, audioAtShow: audioTimeAt(clips, now + FRAME_S * 1000) });
    }
    requestAnimationFrame(wcLoop);
  };
  requestAnimationFrame(wcLoop);
  return {
    stop() {
      running = false;
      clearInterval(timer);
      return { rows: [...rows], rates };
    },
  };
}

/** Clicks the transport until it shows the wanted state, every 20 ms for at most 3 s. */
async function transportTo(play: boolean): Promise<boolean> {
  const start = performance.now();
  let lastClick = -Infinity;
  while (performance.now() - start < 3000) {
    if (transportPlaying() === play) return true;
    if (performance.now() - lastClick > 400) {
      transportButton()?.click();
      lastClick = performance.now();
    }
    await sleep(20);
  }
  return transportPlaying() === play;
}

async function openSound(doc: TimelineDoc, label: string, t = 0): Promise<void> {
  await openCopyAt(doc, doc.activeId, label, t);
  await sleep(3500);
}

function engineFigures(): Rec | null {
  const e = currentEngine();
  if (!e) return null;
  const s = e.stats() as unknown as Rec & { counts: Rec; pcm: Rec; voices: { report?: { starve?: number } | null }[] };
  const starve = s.voices.reduce((sum, v) => sum + (typeof v.report?.starve === "number" ? v.report.starve : 0), 0);
  return { starve, played: s.playing, clock: s.clockSteps, startWaitMs: s.counts.startWaitMs, lateStarts: s.counts.lateStarts, ctx: s.state, pcm: s.pcm, voices: s.voices };
}

async function syncPart(doc: TimelineDoc, tag: string, sec: number, period: number): Promise<Rec> {
  await openSound(doc, `sync ${tag}`);
  await sleep(2500);
  const engineBefore = engineFigures();
  resetFollowStats();
  const intervals = sampleIntervals(null, sec * 1000);
  const sampler = startSampler(doc);
  const wall0 = performance.now();
  const ph0 = openedPlayhead();
  const played = await transportTo(true);
  const marks: Rec[] = [];
  for (let next = 30; next < sec; next += 30) {
    await sleep(Math.max(0, wall0 + next * 1000 + 5 - performance.now()));
    marks.push({ wall: round((performance.now() - wall0) / 1000, 3), ph: round(publishedTime(), 4) });
  }
  await sleep(Math.max(0, wall0 + sec * 1000 - performance.now()));
  const wallSec = (performance.now() - wall0) / 1000;
  const phSec = openedPlayhead() - ph0;
  const frame = await intervals;
  await transportTo(false);
  const { rows, rates } = sampler.stop();
  await writeQuiet(`gpu08-${tag}-sync.csv`, syncCsv(rows));
  return {
    tag,
    played,
    sec,
    path: readings(readFlags()),
    summary: syncSummary(rows),
    playheadVsWall: { wallSec: round(wallSec, 3), phSec: round(phSec, 3), diffMs: round((phSec - wallSec) * 1000, 1) },
    marks,
    frame: dropStats(frame.slice(2), period),
    elementRates: rates,
    follow: followRecord(followStats()),
    engine: engineFigures(),
    engineBefore: engineBefore ? { starve: engineBefore.starve } : null,
    ws: await workset(),
    gpu: await gpuStat(),
  };
}

/** The follow statistics as recorded: every 10th drift, so a long run stays readable. */
export const followRecord = (f: FollowStats) => ({ n: f.n, rates: f.rates, driftMs: f.drifts.filter((_, i) => i % 10 === 0).map((d) => round(d, 2)) });

/** The first clip's box as the ruler's scale, with the timeline's end. */
function spanOf(doc: TimelineDoc, ruler: HTMLElement): SeekSpan {
  const clips = (doc.timelines[0]?.clips ?? []) as Rec[];
  const end = clips.reduce((e, c) => Math.max(e, Number(c.at) + Number(c.out) - Number(c.in)), 0);
  let box: { left: number; right: number; at: number; dur: number } | null = null;
  for (const c of clips) {
    const r = document.querySelector(`[data-clip-id="${String(c.id)}"]`)?.getBoundingClientRect();
    if (r && r.width > 0) {
      box = { left: r.left, right: r.right, at: Number(c.at), dur: Number(c.out) - Number(c.in) };
      break;
    }
  }
  return seekSpan(ruler.getBoundingClientRect(), box, end);
}

/** Seeks by pressing the ruler until the playhead is within 1.5 s of the target; answers the playhead. */
async function rulerSeek(doc: TimelineDoc, target: number, pointerId: number): Promise<number> {
  const ruler = rulerEl();
  if (!ruler) return openedPlayhead();
  const press = async (x: number) => {
    rulerPress(x, pointerId);
    rulerRelease(x, pointerId);
    await sleep(150);
    return openedPlayhead();
  };
  await bisectSeek(target, spanOf(doc, ruler), press);
  await sleep(250);
  return openedPlayhead();
}

async function resumePart(doc: TimelineDoc, tag: string): Promise<Rec> {
  await openSound(doc, `resume ${tag}`);
  await sleep(2500);
  if (!rulerEl()) return { tag, opened: false };
  const cycles: Rec[] = [];
  for (const at of rulerTargets(10, 3, 120, 0.37)) {
    const from = await rulerSeek(doc, at, 9);
    await sleep(350);
    const sampler = startSampler(doc);
    const start = performance.now();
    await transportTo(true);
    let startMs: number | null = null;
    while (performance.now() - start < 2500) {
      await new Promise((done) => requestAnimationFrame(done));
      if (startMs === null && publishedTime() > from) startMs = round(performance.now() - start, 1);
    }
    await transportTo(false);
    const { rows } = sampler.stop();
    const errs = rows.filter((r) => r.wall <= 2.2 && r.audioAtShow !== null).map(syncError).filter((e) => Math.abs(e) < 5000);
    cycles.push({ at: round(from, 3), startMs, n: errs.length, maxAbsMs: errs.length ? round(Math.max(...errs.map(Math.abs)), 2) : null, medianMs: errs.length ? round(median(errs), 2) : null });
  }
  const worst = cycles.map((c) => c.maxAbsMs).filter((v): v is number => typeof v === "number");
  const starts = cycles.map((c) => c.startMs).filter((v): v is number => typeof v === "number");
  return { tag, cycles, worstMs: worst.length ? Math.max(...worst) : null, startMedianMs: starts.length ? median(starts) : null };
}

/** The golden sausage with the sync sample's first 8 s under it on an audio track. */
export function sausageSoundDoc(sausage: TimelineDoc, syncId: string): TimelineDoc {
  const copy = structuredClone(sausage);
  const tl = copy.timelines[0]!;
  const id = `g8m09${Math.random().toString(36).slice(2, 8)}`;
  copy.sources = [...copy.sources, soundSource("s_sync", syncId, 630, true)];
  copy.timelines[0] = { ...tl, id, tracks: [...(tl.tracks as Rec[]), audioTrack("a1", "Аудио 1")], clips: [...(tl.clips as Rec[]), { id: "cm", trackId: "a1", sourceId: "s_sync", at: 0, in: 0, out: 8, muted: false }] };
  copy.activeId = id;
  copy.openComps = [id];
  return copy;
}

async function sausagePart(doc: TimelineDoc | null, tag: string, period: number): Promise<Rec> {
  if (!doc) return { tag, missing: true };
  const runs: Rec[] = [];
  for (let i = 0; i < 3; i++) {
    await openCopyAt(doc, doc.activeId, `sausage ${tag}`, 0);
    await sleep(1500);
    const sampler = startSampler(doc);
    const played = await transportTo(true);
    const intervals = await sampleIntervals(null, 7600);
    await transportTo(false);
    const { rows } = sampler.stop();
    runs.push({ played, summary: syncSummary(rows.filter((r) => r.wall <= 8)), frame: dropStats(intervals.slice(2), period) });
  }
  return { tag, runs };
}

async function setAudioOut(value: { id: string; label: string } | null): Promise<void> {
  const state = appStore.getState();
  const doc = state.data;
  if (!doc) throw new Error("данные ещё не загружены");
  state.persist({ ...doc, settings: { ...doc.settings, audioOut: value } } as typeof doc);
  await state.flush().catch(() => undefined);
}

async function outputs(): Promise<{ id: string; label: string }[]> {
  try {
    const all = await navigator.mediaDevices.enumerateDevices();
    return all.filter((d) => d.kind === "audiooutput").map((d) => ({ id: d.deviceId, label: d.label }));
  } catch {
    return [];
  }
}

async function sinkPart(doc: TimelineDoc, tag: string): Promise<Rec> {
  const devices = await outputs();
  const def = devices.find((d) => d.id === "default") ?? null;
  const other = otherOutput(devices);
  await openSound(doc, `sink ${tag}`);
  await sleep(2500);
  const sampler = startSampler(doc);
  const start = performance.now();
  const events: Rec[] = [];
  const at = (s: number) => sleep(Math.max(0, start + s * 1000 - performance.now()));
  try {
    await transportTo(true);
    await at(20);
    if (other) {
      await setAudioOut(other);
      events.push({ at: round((performance.now() - start) / 1000, 2), to: other.label || other.id.slice(0, 8) });
    }
    await at(45);
    if (other) {
      await setAudioOut(null);
      events.push({ at: round((performance.now() - start) / 1000, 2), to: "default" });
    }
    await at(60);
  } finally {
    await transportTo(false);
    await setAudioOut(null).catch(() => undefined);
  }
  const { rows } = sampler.stop();
  const sink = (existingContext() as unknown as { sinkId?: unknown } | null)?.sinkId;
  return {
    tag,
    devices: devices.length,
    named: devices.filter((d) => d.label !== "").length,
    switchedTo: other ? other.label || other.id.slice(0, 8) : null,
    defaultLabel: def?.label ?? null,
    events,
    before: errorSpread(rows, 5, 20),
    afterSwitch3s: errorSpread(rows, 20, 23),
    onOther: errorSpread(rows, 23, 45),
    afterBack3s: errorSpread(rows, 45, 48),
    end: errorSpread(rows, 48, 60),
    clock: engineFigures()?.clock ?? null,
    sinkNow: typeof sink === "string" ? sink : null,
  };
}

async function exportMixes(mixes: ReturnType<typeof referenceMixes>, store: (partial: unknown) => Promise<void>): Promise<Rec[]> {
  const rows: Rec[] = [];
  for (const mix of mixes) {
    try {
      const tl = workingTimeline(mix.doc);
      const built = await buildExport(tl);
      const spec = exportSpec(tl, specOptions("h264mov", `gpu08-export-${mix.id}`));
      const res = await startJob<{ path?: string }>("ffmpeg_export", { spec, clips: built.clips, adjust: built.adjust }).promise;
      rows.push({ id: mix.id, path: res?.path ?? null });
    } catch (error) {
      rows.push({ id: mix.id, error: errorText(error) });
    }
    await store(rows);
  }
  return rows;
}

async function rollbackPart(doc: TimelineDoc, period: number): Promise<Rec[]> {
  await openSound(doc, "rollback wc", 30);
  await sleep(2500);
  await transportTo(true);
  await sleep(3000);
  const steps: Rec[] = [];
  try {
    for (const [name, audio] of [["audio off", false], ["audio on", true]] as const) {
      const flags = await mergeFlags({ audio }, 2000);
      const sampler = startSampler(doc);
      const intervals = await sampleIntervals(null, 3000);
      const { rows } = sampler.stop();
      steps.push({
        name,
        flags: readings(flags),
        playing: transportPlaying(),
        soundElements: document.querySelectorAll("audio[data-clip-audio]").length,
        engine: currentEngine()?.playing === true,
        av: syncSummary(rows),
        frame: dropStats(intervals.slice(2), period),
      });
    }
  } finally {
    await transportTo(false);
  }
  return steps;
}

/** The sync sample carrying its peaks, with a second sound clip of 200 s of it on another track. */
export function waveDoc(mediaId: string, peaks: number[] | null) {
  const source = { ...soundSource("s_sync", mediaId, 630, true), peaks };
  const clip = (id: string, trackId: string, at: number, from: number, to: number) => ({ id, trackId, sourceId: "s_sync", at, in: from, out: to, muted: false });
  return benchTimeline("g8w", [source], [videoTrack("v1", "Видео 1"), audioTrack("a1", "Аудио 1"), audioTrack("a2", "Аудио 2")], [clip("cv", "v1", 0, 0, 630), clip("ca", "a1", 0, 0, 630), clip("cb", "a2", 0, 100, 300)]);
}

/** The minute of tone on one audio track. */
export const clicksDoc = (mediaId: string) =>
  benchTimeline("g8c", [soundSource("s_sine", mediaId, 60, false)], [audioTrack("a1", "Аудио 1")], [{ id: "cs", trackId: "a1", sourceId: "s_sine", at: 0, in: 0, out: 60, muted: false }]);

/** The nearest ancestor of the first clip that scrolls sideways; the clip's own lane area without one. */
function scrollerOfClips(): HTMLElement | null {
  const clip = document.querySelector<HTMLElement>("[data-clip-id]");
  for (let el = clip?.parentElement ?? null; el; el = el.parentElement) if (el.scrollWidth > el.clientWidth + 4) return el;
  return clip?.parentElement ?? null;
}

const twoFrames = () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));

async function wavePart(mediaId: string, path: string, tag: string, period: number): Promise<Rec> {
  const peaks = await waveform(path, peakBuckets(630)).catch(() => null);
  const doc = waveDoc(mediaId, peaks);
  await openSound(doc, `wave ${tag}`);
  await sleep(2500);
  const before = waveStats();
  const intervals = sampleIntervals(null, 5000);
  await transportTo(true);
  const frame = await intervals;
  await transportTo(false);
  const play = waveDelta(before, waveStats());
  const box = scrollerOfClips();
  const list: Rec[] = [];
  if (box) {
    const r = box.getBoundingClientRect();
    const x = r.left + 200;
    const y = r.top + 20;
    for (let i = 0; i < 24; i++) {
      const from = waveStats();
      const t0 = performance.now();
      const target = document.elementFromPoint(x, y) ?? box;
      target.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, ctrlKey: true, clientX: x, clientY: y, deltaY: i < 12 ? -100 : 100 }));
      await twoFrames();
      const ms = performance.now() - t0;
      await sleep(120);
      list.push({ i, ms: round(ms, 1), ...waveDelta(from, waveStats()) });
    }
  }
  const sum = (k: keyof WaveStats) => round(list.reduce((a, x) => a + Number(x[k] ?? 0), 0), 1);
  return {
    tag,
    peaks: peaks?.length ?? null,
    playSec: 5,
    play,
    frame: dropStats(frame.slice(2), period),
    rendersPerSec: round((play.renders + play.canvasRenders) / 5, 1),
    zoom: { steps: list.length, stepMsMedian: list.length ? median(list.map((x) => Number(x.ms))) : null, computeMs: sum("computeMs"), drawMs: sum("drawMs"), jobs: sum("jobs"), computes: sum("computes"), draws: sum("draws"), list },
  };
}

/** The tap's last loud sample after a seek, in ms past the noted context position. */
export const tailMs = (lastLoud: number, noted: number, rate: number): number => round(((lastLoud - noted) / rate) * 1000, 1);

function voiceFigures(): Rec[] | null {
  const e = currentEngine();
  if (!e) return null;
  return e.stats().voices.map((v) => ({ id: v.id, posted: v.posted, starve: v.report?.starve ?? null, t: v.report?.t ?? null }));
}

async function clicksPart(mediaId: string, tag: string): Promise<Rec> {
  const doc = clicksDoc(mediaId);
  // The scene's sound is connected as it opens: a tap made only after that would hear nothing of it.
  await acquireTap();
  await openSound(doc, `clicks ${tag}`, 1);
  await sleep(1500);
  const tap = await acquireTap();
  tap.reset();
  await sleep(300);
  await rulerSeek(doc, 2, 11);
  const ctx = tap.node.context;
  const tails: number[] = [];
  const diag: Rec[] = [];
  try {
    for (const [i, target] of rulerTargets(20, 3, 50, 0.41, 0.1).entries()) {
      routeVideos();
      await transportTo(true);
      await sleep(600);
      const noted = ctx.currentTime * ctx.sampleRate;
      await rulerSeek(doc, target, 11);
      await sleep(100);
      tails.push(tailMs(tap.stat.lastLoud, noted, ctx.sampleRate));
      diag.push({ i, ph: round(openedPlayhead(), 3), playing: transportPlaying(), videos: document.querySelectorAll("video").length, ctx: ctx.state, clicks: tap.stat.clicks, peak: round(tap.stat.peak, 4), voices: voiceFigures() });
    }
  } finally {
    await transportTo(false);
  }
  return {
    tag,
    diag,
    cycles: tails.length,
    clicks: tap.stat.clicks,
    tailsMs: tails,
    tailMedianMs: tails.length ? median(tails) : null,
    tailMaxMs: tails.length ? Math.max(...tails) : null,
    peak: round(tap.stat.peak, 4),
    ...(tap.own ? {} : { starve: engineFigures()?.starve ?? null }),
  };
}

/** The recording as a file: interleaved stereo floats in the machine's byte order. */
export const recordingText = (blocks: readonly (readonly Float32Array[])[]): string => {
  const samples = interleaved(blocks);
  return base64(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength));
};

async function parityPart(mixes: ReturnType<typeof referenceMixes>, tag: string, store: (partial: unknown) => Promise<void>): Promise<Rec[]> {
  const rows: Rec[] = [];
  for (const mix of mixes) {
    await acquireTap();
    await openSound(mix.doc, `parity ${mix.id} ${tag}`);
    await sleep(1500);
    const tap = await acquireTap();
    tap.record(true);
    await sleep(150);
    try {
      routeVideos();
      await transportTo(true);
      await sleep(6700);
    } finally {
      await transportTo(false);
    }
    await sleep(250);
    tap.record(false);
    await sleep(100);
    const file = `gpu08-${tag}-${mix.id}.f32.b64`;
    await writeQuiet(file, recordingText(tap.blocks));
    rows.push({ id: mix.id, file, rate: tap.node.context.sampleRate, frames: tap.blocks.length * BLOCK_FRAMES });
    await store(rows);
  }
  return rows;
}

export async function runGpu08All(planText: string): Promise<Record<string, unknown>> {
  const plan = gpu08Plan(planText);
  const stopErrors = listenPageErrors(50);
  const report: PartReport = { at: isoNow(), plan: planText, diag: await benchDiag(), parts: {}, errors: [] };
  const parts = partRunner(plan.file, report, (part) => part === "floor" || plan.selected(part));
  try {
    report.quieted = await quietStore();
    report.power = await powerStat();
    report.wsIdle = await workset();
    benchCleanup();
    report.flagsBefore = readFlags();
    report.flags = readings(await mergeFlags(startSet08(plan.variant), 600));
    if (plan.variant === "b") {
      await engineModuleReady().catch(() => null);
      await sleep(3000);
    }
    await sleep(2000);
    await parts.save();
    await parts.run("floor", () => runFloor());
    const period = floorMedian(report.parts.floor) ?? DEFAULT_PERIOD_MS;
    const files = await mediaFiles();
    for (const f of files) await allowAsset(f.path);
    const paths = samplePaths(files.map((f) => f.path));
    const ids: Partial<Record<SampleKey, string>> = {};
    for (const [k, path] of Object.entries(paths) as [SampleKey, string][]) {
      await allowAsset(path);
      ids[k] = await goldenMediaRow(path, `g8${k}`);
    }
    const golden = await registerGolden(report.errors);
    report.media = paths;
    report.soundUnlocked = await soundUnlocked();
    report.ctx = ctxFigures();
    await parts.save();
    const sync = ids.sync ? syncDoc(ids.sync) : null;
    const sausage = ids.sync ? sausageSoundDoc(goldenMontageScenes(golden.media).find((s) => s.id === "m09-sausage")!.doc, ids.sync) : null;
    const needSync = (): TimelineDoc => {
      if (!sync) throw new Error(`нет файла ${SAMPLES.sync} в QN_BENCH_MEDIA`);
      return sync;
    };
    const needId = (k: SampleKey): string => {
      const id = ids[k];
      if (!id) throw new Error(`нет файла ${SAMPLES[k]} в QN_BENCH_MEDIA`);
      return id;
    };
    const mixIds = ids.music && ids.musicv && ids.sine && ids.music44 ? { music: ids.music, musicv: ids.musicv, sine: ids.sine, music44: ids.music44 } : null;
    const needMixes = (): MixIds => {
      if (!mixIds) throw new Error("нет звуковых образцов в QN_BENCH_MEDIA");
      return mixIds;
    };
    const tagRun = async (tag: string) => {
      await parts.run(`sync:${tag}`, () => syncPart(needSync(), tag, plan.sec, period));
      await parts.run(`resume:${tag}`, () => resumePart(needSync(), tag));
      await parts.run(`sausage:${tag}`, () => sausagePart(sausage, tag, period));
      if (plan.variant === "a") {
        await parts.run(`sink:${tag}`, () => sinkPart(needSync(), tag));
        await parts.run(`wave:${tag}`, () => wavePart(needId("sync"), paths.sync!, tag, period));
        await parts.run(`clicks:${tag}`, () => clicksPart(needId("sine"), tag));
        await parts.run(`parity:${tag}`, (store) => parityPart(referenceMixes(needMixes()), tag, store));
      }
    };
    if (plan.variant === "a") {
      await tagRun("before");
      report.flagsAfter1 = readings(await mergeFlags({ enabled: true, audio: true }, 1500));
      await parts.save();
      await tagRun("after");
      report.ctxAfter = ctxFigures();
      await parts.run("export", (store) => exportMixes(referenceMixes(needMixes()), store));
    } else {
      await tagRun("after-wc");
      await parts.run("rollback", () => rollbackPart(needSync(), period));
    }
  } finally {
    report.endWs = await workset().catch(() => null);
    report.endGpu = await gpuStat().catch(() => null);
    report.engineEnd = engineFigures();
    releaseTaps();
    // A ends with the seven flags on, B with them off, so alternating runs measure both.
    report.flagsEnd = readings(await mergeFlags(startSet08(plan.variant === "a" ? "b" : "a")).catch(() => readFlags()));
    benchCleanup();
    await sleep(800);
    report.pageErrors = stopErrors();
    await parts.save();
  }
  return report;
}
