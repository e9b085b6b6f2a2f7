import { describe, expect, it } from "vitest";
import { normalizeSession, type ReviewSession, type WalkthroughRecord } from "../model/session";
import { createFollower, FOLLOW_GRACE_MS } from "../session/answerFollow";
import { noteRecordTime } from "./recordTime";
import { playbackKit } from "./trackKits";
import { nextSegments, undoneRecord } from "./walkthrough";

const K = playbackKit();

// Recorded every 200 ms: still at 0 until 1 s, played from 0 at 1 s,
// sought to 8 at 3 s and played on, paused at 9.5 at 4.5 s, played on at 6 s.
function recorded(): number[] {
  const list: number[] = [];
  for (let t = 0; t <= 7; t += 0.2) {
    const r = Math.round(t * 100) / 100;
    if (r < 1) K.add(list, r, 0, false, 1);
    else if (r < 3) K.add(list, r, r - 1, true, 1);
    else if (r < 4.5) K.add(list, r, 8 + (r - 3), true, 1);
    else if (r < 6) K.add(list, r, 9.5, false, 1);
    else K.add(list, r, 9.5 + (r - 6), true, 1);
  }
  return list;
}

// A video element whose play takes `lag` ms to begin (it stays paused till
// then) and that then runs at its rate.
function fakeVideo(lag: number) {
  const v = { paused: true, currentTime: 0, playbackRate: 1, playsAt: Infinity, seeks: 0 };
  return {
    v,
    advance(now: number, dtMs: number) {
      if (v.paused && now >= v.playsAt) v.paused = false;
      if (!v.paused) v.currentTime += (dtMs / 1000) * v.playbackRate;
    },
    apply(now: number, act: { seek: number | null; play: boolean; rate: number }) {
      if (act.seek !== null) (v.currentTime = act.seek), (v.seeks += 1);
      v.playbackRate = act.rate;
      if (act.play && v.paused && v.playsAt === Infinity) v.playsAt = now + lag;
      if (!act.play) (v.paused = true), (v.playsAt = Infinity);
    },
  };
}

describe("the playback track drives the video", () => {
  const track = recorded();

  it.each([
    ["still before the play", 0.5, { sec: 0, playing: false }],
    ["playing runs on from its sample", 2.1, { sec: 1.1, playing: true }],
    ["a seek while playing", 3.3, { sec: 8.3, playing: true }],
    ["paused where it stopped", 5, { sec: 9.5, playing: false }],
    ["past the last sample it runs on", 9, { sec: 12.5, playing: true }],
  ])("sampled %s (at %s s)", (_what, at, want) => {
    const got = K.at(track, at)!;
    expect(got.playing).toBe(want.playing);
    expect(got.sec).toBeCloseTo(want.sec, 1);
  });

  it("nothing is sampled before the first sample", () => {
    expect(K.at([1, 2, 1, 1], 0.5)).toBeNull();
  });

  // The walkthrough plays from 0 while the follower runs every frame.
  const replay = (lag: number, drift = 1) => {
    let now = 0;
    const follow = createFollower(() => now);
    const video = fakeVideo(lag);
    const seen: Record<string, { sec: number; playing: boolean }> = {};
    const rates = new Set<number>();
    for (let frame = 0; frame <= 420; frame += 1) {
      now = frame * (1000 / 60);
      const t = now / 1000;
      video.advance(now, (1000 / 60) * drift);
      const act = follow(K.at(track, t)!, video.v);
      if (act) video.apply(now, act);
      rates.add(video.v.playbackRate);
      for (const at of [2.5, 4, 5.5, 6.9]) if (Math.abs(t - at) < 0.008) seen[at] = { sec: video.v.currentTime, playing: !video.v.paused };
    }
    return { seen, seeks: video.v.seeks, rates };
  };

  it.each([
    ["a video that starts at once", 0],
    ["a video that takes 200 ms to start playing", 200],
  ])("%s stands where the track says, playing or paused", (_what, lag) => {
    const { seen, seeks } = replay(lag);
    for (const [at, want] of [[2.5, 1.5], [4, 9], [5.5, 9.5], [6.9, 10.4]] as const) {
      expect(seen[at]!.playing, `at ${at}`).toBe(at !== 5.5);
      expect(Math.abs(seen[at]!.sec - want), `at ${at}: ${seen[at]!.sec}`).toBeLessThan(lag ? 0.3 : 0.06);
    }
    // The start, the recorded seek, and the restart after the pause: a slow
    // start is waited for, not sought again and again.
    expect(seeks).toBeLessThanOrEqual(lag ? 4 : 3);
  });

  it("a video running slow is caught up by its speed, not by seeks", () => {
    const { seen, seeks, rates } = replay(0, 0.97);
    expect([...rates].sort()).toEqual([1, 1.08]);
    expect(Math.abs(seen[2.5]!.sec - 1.5)).toBeLessThan(0.06);
    expect(seeks).toBeLessThanOrEqual(3);
  });

  it("corrects again only after the grace that follows a seek", () => {
    let now = 0;
    const follow = createFollower(() => now);
    expect(follow({ sec: 5, playing: true, ver: 1 }, { paused: false, currentTime: 1 })).toMatchObject({ seek: 5 });
    now = FOLLOW_GRACE_MS - 1;
    expect(follow({ sec: 5.25, playing: true, ver: 1 }, { paused: false, currentTime: 5 })).toBeNull();
    now = FOLLOW_GRACE_MS;
    expect(follow({ sec: 5.25, playing: true, ver: 1 }, { paused: false, currentTime: 5 })).toEqual({ seek: null, play: true, rate: 1.08 });
  });
});

describe("a note's place on the recording", () => {
  const rec = (over: Partial<WalkthroughRecord> = {}): WalkthroughRecord => ({ id: "r", src: "local-media://a.webm", name: "Разбор", dur: 30, at: "2026-01-01T00:00:00.000Z", size: 1, ...over });
  const pin = (id: string, recT?: number) => ({ id, kind: "pin", pts: [[0.5, 0.5]], ...(recT !== undefined ? { recT } : {}) });
  const note = (id: string, extra: Record<string, unknown>) => ({ id, n: 1, t: 2, ...extra });
  const s: ReviewSession = normalizeSession({
    id: "s",
    versions: [
      {
        id: "v1",
        n: 1,
        kind: "video",
        src: "a.mp4",
        shapes: [pin("d1", 12), pin("d2", 7), pin("d3")],
        comments: [note("own", { recT: 5, shapeIds: ["d1"] }), note("drawn", { shapeIds: ["d1", "d2"] }), note("bare", { shapeIds: ["d3"] }), note("late", { recT: 42 })],
      },
      { id: "v2", n: 2, kind: "video", src: "b.mp4", comments: [note("other", { recT: 3 })] },
    ],
  })!;
  const continued = rec({ src: "local-media://b.webm", dur: 50, segments: nextSegments(rec(), 30, 50, "2026-01-02T00:00:00.000Z") });

  it.each([
    ["its own time before its drawings'", "own", rec(), 5],
    ["else the earliest of its drawings'", "drawn", rec(), 7],
    ["none without a time", "bare", rec(), null],
    ["in the continued part of a 30 s record made 50 s", "late", continued, 42],
    ["past the end once that part is undone", "late", undoneRecord(continued)!.record, null],
    ["none for a note of another version's record", "other", rec(), null],
    ["none for a note that is not there", "gone", rec(), null],
  ])("%s", (_what, id, record, want) => {
    expect(noteRecordTime(s, "v1", record, id)).toBe(want);
  });

  it("a record of the whole set or an answer takes every version's notes", () => {
    const still = { ...s, mode: "static" as const };
    expect(noteRecordTime(still, "set", rec(), "other")).toBe(3);
    expect(noteRecordTime(s, "answer", rec(), "other")).toBe(3);
  });
});
