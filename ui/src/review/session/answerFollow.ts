// While a walkthrough plays, its playback track drives the video:
// a playing sample starts it (sought first when more than 0.05 s off), a
// drift above 0.3 s is sought away, a smaller one of 0.03 s or more is
// caught up by playing a little faster or slower; a stopped sample pauses
// it where it was (sought when more than 0.03 s off).

export interface PlaybackSample {
  playing: boolean;
  /** The position in the video, seconds. */
  sec: number;
  /** The number of the version played. */
  ver: number;
}

export interface FollowAction {
  seek: number | null;
  play: boolean;
  rate: number;
}

export const FOLLOW = { startSeek: 0.05, hardDrift: 0.3, softDrift: 0.03, fast: 1.08, slow: 0.92, stopSeek: 0.03 } as const;

export function followAction(s: PlaybackSample, el: { paused: boolean; currentTime: number }): FollowAction {
  const off = el.currentTime - s.sec;
  if (!s.playing) return { seek: Math.abs(off) > FOLLOW.stopSeek ? s.sec : null, play: false, rate: 1 };
  if (el.paused) return { seek: Math.abs(off) > FOLLOW.startSeek ? s.sec : null, play: true, rate: 1 };
  if (Math.abs(off) > FOLLOW.hardDrift) return { seek: s.sec, play: true, rate: 1 };
  if (Math.abs(off) >= FOLLOW.softDrift) return { seek: null, play: true, rate: off > 0 ? FOLLOW.slow : FOLLOW.fast };
  return { seek: null, play: true, rate: 1 };
}

/**
 * The follower of a playing walkthrough: after a seek or a start the video
 * is given a moment to get there before it is corrected again, or a slow
 * start would be sought over and over.
 */
export function createFollower(now: () => number, graceMs = FOLLOW_GRACE_MS): (s: PlaybackSample, el: { paused: boolean; currentTime: number }) => FollowAction | null {
  let until = -Infinity;
  return (s, el) => {
    if (now() < until) return null;
    const act = followAction(s, el);
    if (act.seek !== null || (act.play && el.paused)) until = now() + graceMs;
    return act;
  };
}

export const FOLLOW_GRACE_MS = 250;

/** What plays a walkthrough gives the view: its playback sample now, and the record it belongs to. */
export interface FollowSource {
  playback(): PlaybackSample | null;
  /** The record's key: a sample of a version under another record is not followed. */
  key?: string;
}
