import { describe, expect, it } from "vitest";
import { evalKeys } from "./params/keyframes";
import { clipLength, sourceTime } from "./cliptime";
import { clip, tl } from "./fixture.test-util";
import { freezeAtPlayhead, timeRemapOff, timeRemapOn } from "./ops/timeRemap";

const SRC = [{ id: "m", duration: 10, hasVideo: true }];
const one = (t: ReturnType<typeof tl>) => t.clips[0]!;

describe("time remap", () => {
  it("turns speed and reverse into two linear keys showing the same frames", () => {
    const t = tl({ sources: SRC, clips: [clip("a", "v1", 1, 0, { in: 2, out: 6, speed: 2, reverse: true, sourceId: "m", kf: { opacity: [{ t: 5, v: 1, ki: "lin", eo: [0.33, 0], ei: [0.33, 0] }] } })] });
    const before = one(t);
    const out = timeRemapOn(t, "a");
    const c = one(out.tl);
    expect(out.inexact).toBe(false);
    expect(c).toMatchObject({ speed: 1, reverse: false, out: 4 });
    expect(clipLength(c)).toBeCloseTo(2, 9);
    for (const time of [1, 1.5, 2.9]) expect(evalKeys(c.kf!.remap, sourceTime(c, time))).toBeCloseTo(sourceTime(before, time), 6);
    // The opacity key at source 5 was shown at timeline 1.5; it stays there.
    expect(c.kf!.opacity![0]!.t).toBeCloseTo(2.5, 9);
  });

  it("a freeze gives one hold key; off removes the keys; freeze at the playhead holds that frame", () => {
    const t = tl({ sources: SRC, clips: [clip("a", "v1", 0, 0, { in: 3, out: 3, freeze: true, hold: 2, sourceId: "m" })] });
    const c = one(timeRemapOn(t, "a").tl);
    expect(c.kf!.remap).toEqual([expect.objectContaining({ t: 3, v: 3, ki: "hold" })]);
    expect(one(timeRemapOff(timeRemapOn(t, "a").tl, "a").tl).kf!.remap).toBeUndefined();
    const plain = tl({ sources: SRC, clips: [clip("a", "v1", 0, 4, { sourceId: "m" })] });
    const held = one(freezeAtPlayhead(plain, "a", 1.5).tl);
    expect(held.kf!.remap).toEqual([expect.objectContaining({ v: 1.5, ki: "hold" })]);
  });
});
