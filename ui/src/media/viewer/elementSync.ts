// Keeps a clip's media element (video or audio) on the clip's time: the
// drift controller while playing, seeks while paused, queued seeks.
import type { TimelineClip } from "../../montage/types";
import { clampSpeed, sourceTime } from "../../montage/params/cliptime";
import {
  type DriftTuning,
  AUDIO_TUNING,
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
  startHeld,
  COVER_WAIT_MS,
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
  /** When play was last asked of the paused element. */
  startedAt: number;
  /** When a correcting seek was first held for want of a picture to cover it; null when none is held. */
  coverWait: number | null;
}

export const newSyncMemo = (): SyncMemo => ({ seek: newSeekMemo(), rateAt: Number.NEGATIVE_INFINITY, seekFrom: null, samples: [], startedAt: Number.NEGATIVE_INFINITY, coverWait: null });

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
  /** A lag just after play was asked is left to the start (see startHeld): for a picture, which a seek takes away. */
  startGrace?: boolean;
  /**
   * Called just before a correcting seek while playing, while the element still holds its picture; false when no
   * picture can cover the seek yet.
   */
  beforeSeek?: () => boolean;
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
  const drift = v.currentTime - (s.lead ?? 0) - p;
  const i = { rate: want, seeking: v.seeking, readyState: v.readyState };
  const measured = audioForm(v, s.audio);
  let act = measured
    ? audioDriftAction(m.samples, now, i, { seek: m.seek, rateAt: m.rateAt })
    : wallDriftAction({ ...i, drift }, now, m.seek, s.lead ? ROUTED_TUNING : WALL_TUNING);
  // Frames shown late while the element's own time is on the clip: its decoder is slower than the clock (a 1080p
  // file on two loaded cores shows a few frames a second). A seek cannot mend that; it only takes the picture away
  // for longer than the lag.
  if (measured && act.kind === "seek" && !offClock(drift, want)) act = { kind: "keep" };
  if (act.kind === "seek" && !(s.startGrace && startHeld(m.startedAt, now, drift)) && covered(s, m, now)) {
    m.coverWait = null;
    m.seek = noteSeek(m.seek, now);
    seekTo(v, seekTarget(p, m.seek, want));
  } else if (act.kind === "rate" && RATE_CHANGES) {
    if (v.playbackRate !== act.rate) (v.playbackRate = act.rate), (m.rateAt = now);
  } else if (RATE_CHANGES && Math.abs(v.playbackRate - want) > 0.1) v.playbackRate = want;
  // A drift that went away by itself leaves no wait behind for the next seek.
  if (act.kind !== "seek") m.coverWait = null;
  // Without rate bending the element simply plays at the clip's rate, a seek or not.
  if (!RATE_CHANGES && v.playbackRate !== want) v.playbackRate = want;
  if (v.tagName === "VIDEO") noteFollow(v.playbackRate, measured ? (recentDrift(m.samples, now) ?? Number.NaN) : drift);
  if (v.paused) {
    m.startedAt = now;
    v.play().catch((e: unknown) => reportPlayFail(v, playFailClass(e)));
  }
}

/** Whether an element's own time is off its clip by more than a seek is asked for. */
const offClock = (drift: number, rate: number): boolean => Math.abs(drift) > AUDIO_TUNING.hard * Math.max(1, rate);

/** Whether a correcting seek may go: its picture is covered, or it has waited for a cover long enough. */
function covered(s: SyncInput, m: SyncMemo, now: number): boolean {
  if (!s.beforeSeek || s.beforeSeek()) return true;
  m.coverWait ??= now;
  return now - m.coverWait >= COVER_WAIT_MS;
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
