// Keeps a clip's media element (video or audio) on the clip's time: the
// drift controller while playing, seeks while paused, queued seeks.
import type { TimelineClip } from "../../montage/types";
import { clampSpeed, sourceTime } from "../../montage/params/cliptime";
import {
  type DriftTuning,
  FROZEN_TOLERANCE,
  WALL_TUNING,
  PRESENTED_WINDOW_MS,
  type PresentedSample,
  type SeekMemo,
  audioDriftAction,
  newSeekMemo,
  noteSeek,
  pausedTolerance,
  recentDrift,
  seekTarget,
  wallDriftAction,
} from "./drift";
import { noteFollow } from "./followStats";
import type { AudioClock } from "./playLoop";
import { playFailClass, reportPlayFail } from "./playFail";

/** What the sync of one element keeps between calls. */
export interface SyncMemo {
  seek: SeekMemo;
  rateAt: number;
  /** When the running seek started, for how long seeks take. */
  seekFrom: number | null;
  samples: PresentedSample[];
}

export const newSyncMemo = (): SyncMemo => ({ seek: newSeekMemo(), rateAt: Number.NEGATIVE_INFINITY, seekFrom: null, samples: [] });

/** Seeks are queued while the element seeks: only the last one runs after "seeked". */
export function seekTo(v: HTMLMediaElement, t: number): void {
  if (v.seeking) {
    v.dataset.pendingSeek = String(t);
    return;
  }
  v.currentTime = Math.max(0, t);
}

export interface SyncInput {
  clip: TimelineClip;
  t: number;
  playing: boolean;
  rate: number;
  fps: number;
  audio: AudioClock | null;
  /** How far the element's reported time runs ahead of what is heard of it (0 for an element not routed to the audio graph). */
  lead?: number;
  /** Called just before a correcting seek while playing, while the element still holds its picture. */
  beforeSeek?: () => void;
}

/**
 * Measured in this web view: once an element plays into the audio graph,
 * its reported time runs this far ahead of the sound that reaches the
 * output (the graph's feed holds that much), steadily; seeking to the clip
 * time keeps the heard sound on it.
 */
export const ROUTED_LEAD_S = 0.47;
/**
 * A routed element is heard, not seen, and cannot bend its rate here: a
 * start that lands off the clip time by more than this is sought once
 * more (the seek gaps keep a wrong lead from seeking on and on).
 */
export const ROUTED_TUNING: Readonly<DriftTuning> = { ...WALL_TUNING, hard: 0.2 };

/**
 * Whether small drifts are bent by the element's rate. They are not: a
 * routed audio element refills the graph's feed on every change of rate, so
 * drifts are left to the seeks past the hard bound. A clip speed or the
 * shuttle is played at its rate: by video elements (measured at 1.5 and 2,
 * set while playing or before play, 640 × 360 and 1080p) and by audio
 * elements with their pitch kept (routed to the graph or not; a routed one
 * still leads by the same ROUTED_LEAD_S of its own time).
 */
export const RATE_CHANGES = false;

/** The audio engine is the clock and presented frames are measured. */
const audioForm = (v: HTMLMediaElement, audio: AudioClock | null): audio is AudioClock =>
  !!audio?.running() && typeof audio.now === "function" && typeof (v as HTMLVideoElement).requestVideoFrameCallback === "function";

export function syncElement(v: HTMLMediaElement, s: SyncInput, m: SyncMemo): void {
  const { clip, t, playing, rate, fps } = s;
  if (clip.freeze) {
    if (!v.paused) v.pause();
    if (Math.abs(v.currentTime - clip.in) > FROZEN_TOLERANCE) seekTo(v, clip.in);
    return;
  }
  const p = sourceTime(clip, t);
  const want = clampSpeed(clip.speed) * rate;
  if (!playing) {
    if (!v.paused) v.pause();
    if (Math.abs(v.currentTime - p) > pausedTolerance(fps)) seekTo(v, p);
    return;
  }
  const now = performance.now();
  const i = { rate: want, seeking: v.seeking, readyState: v.readyState };
  const byAudio = audioForm(v, s.audio);
  const wallDrift = v.currentTime - (s.lead ?? 0) - p;
  const act = byAudio
    ? audioDriftAction(m.samples, now, i, { seek: m.seek, rateAt: m.rateAt })
    : wallDriftAction({ ...i, drift: wallDrift }, now, m.seek, s.lead ? ROUTED_TUNING : WALL_TUNING);
  if (act.kind === "seek") {
    s.beforeSeek?.();
    m.seek = noteSeek(m.seek, now);
    seekTo(v, seekTarget(p, m.seek, want));
  } else if (act.kind === "rate" && RATE_CHANGES) {
    if (v.playbackRate !== act.rate) (v.playbackRate = act.rate), (m.rateAt = now);
  } else if (RATE_CHANGES && Math.abs(v.playbackRate - want) > 0.1) v.playbackRate = want;
  // Without rate bending the element simply plays at the clip's rate, a seek or not.
  if (!RATE_CHANGES && v.playbackRate !== want) v.playbackRate = want;
  if (v.tagName === "VIDEO") noteFollow(v.playbackRate, byAudio ? (recentDrift(m.samples, now) ?? Number.NaN) : wallDrift);
  if (v.paused) v.play().catch((e: unknown) => reportPlayFail(v, playFailClass(e)));
}

/** Presented frames measured against the audio clock while it runs. */
export function watchPresented(v: HTMLVideoElement, live: { current: SyncInput }, memo: { current: SyncMemo }): () => void {
  if (typeof v.requestVideoFrameCallback !== "function") return () => undefined;
  let id = 0;
  const tick = (now: number, meta: VideoFrameCallbackMetadata) => {
    const s = live.current;
    const m = memo.current;
    if (audioForm(v, s.audio)) {
      const shownAt = s.audio.now!() + ((meta.expectedDisplayTime - performance.now()) / 1000) * s.rate;
      m.samples.push({ at: now, drift: meta.mediaTime + 0.5 / s.fps - sourceTime(s.clip, shownAt) });
      m.samples = m.samples.filter((x) => now - x.at <= PRESENTED_WINDOW_MS);
    } else m.samples = [];
    id = v.requestVideoFrameCallback(tick);
  };
  id = v.requestVideoFrameCallback(tick);
  return () => v.cancelVideoFrameCallback(id);
}
