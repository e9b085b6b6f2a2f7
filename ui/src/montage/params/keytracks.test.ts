import { describe, expect, it } from "vitest";
import type { TimelineClip } from "../clip";
import type { Composition } from "../composition";
import { normalizeKey, type KeyKind } from "./keyframes";
import { setAllCompositions, setExpression } from "./expressions";
import { clipWithParents } from "./links/parenting";
import { frameTimes } from "./cliptime";
import { bakeAnchorIntoPosition, clipKeyTracks, flattenAnimation, motionBlurCopies, rampPoints, remapSegments, remapSpan, sampleParam, thinTrack } from "./keytracks";

const key = (t: number, v: number, ki: KeyKind = "lin") => normalizeKey({ t, v, ki });
const clip = (over: Partial<TimelineClip> = {}): TimelineClip => ({ id: "c", at: 0, in: 0, out: 10, ...over });
const pairs = (points: { t: number; v: number }[] | undefined) => points?.map((p) => [p.t, p.v]);

describe("sampling and thinning", () => {
  it("thins a linear ramp's 26 samples to its two ends", () => {
    expect(frameTimes(25, 0, 1)).toHaveLength(26);
    expect(pairs(sampleParam(clip({ kf: { x: [key(0, 0), key(1, 100)] } }), "x", 25, 0, 1))).toEqual([
      [0, 0],
      [1, 100],
    ]);
  });

  it("keeps a hold step one frame apart", () => {
    const c = clip({ kf: { x: [key(0, 0, "hold"), key(1, 100)] } });
    expect(pairs(sampleParam(c, "x", 25, 0, 2))).toEqual([
      [0, 0],
      [0.96, 0],
      [1, 100],
      [2, 100],
    ]);
  });

  it("thins equal samples to the first and last", () => {
    expect(pairs(sampleParam(clip({ kf: { opacity: [key(0, 0.5), key(3, 0.5)] } }), "opacity", 25, 0, 1))).toEqual([
      [0, 0.5],
      [1, 0.5],
    ]);
  });

  it("samples on the timeline, keys staying on the source clock", () => {
    const c = clip({ at: 2, in: 1, speed: 2, kf: { rot: [key(1, 0), key(3, 90)] } });
    expect(pairs(sampleParam(c, "rot", 25, 2, 4))).toEqual([
      [2, 0],
      [3, 90],
      [4, 90],
    ]);
    expect(sampleParam(c, "x", 25, 2, 4)).toBeUndefined();
  });

  it.each([
    [[], []],
    [
      [
        [0, 1],
        [0, 5],
        [0, 9],
      ],
      [
        [0, 1],
        [0, 9],
      ],
    ],
    [
      [
        [0, 0],
        [1, 5],
        [2, 0],
      ],
      [
        [0, 0],
        [1, 5],
        [2, 0],
      ],
    ],
  ])("thinTrack %j", (input, expected) => {
    expect(thinTrack(input.map(([t, v]) => ({ t: t!, v: v! }))).map((p) => [p.t, p.v])).toEqual(expected);
  });
});

describe("clip tracks", () => {
  it("gives scaleY the scale track when the clip keeps one scale", () => {
    const tracks = clipKeyTracks(clip({ kf: { scale: [key(0, 1), key(1, 2)] } }), 25, 0, 1);
    expect(tracks).toEqual({ scale: [[0, 1], [1, 2]], scaleY: [[0, 1], [1, 2]] });
    expect(clipKeyTracks(clip({ scaleY: 0.5, kf: { scale: [key(0, 1), key(1, 2)] } }), 25, 0, 1)?.scaleY).toBeUndefined();
    expect(clipKeyTracks(clip(), 25, 0, 1)).toBeUndefined();
  });

  it("samples at 25 frames a second when the rate is 0", () => {
    const tracks = clipKeyTracks(clip({ kf: { x: [key(0, 0, "hold"), key(1, 100)] } }), 0, 0, 1);
    expect(tracks?.x).toEqual([
      [0, 0],
      [0.96, 0],
      [1, 100],
    ]);
  });

  it("bakes a modifier without keys and leaves Time Remap out", () => {
    const tracks = clipKeyTracks(clip({ kfMod: { x: { type: "time", on: true, delta: 100, secs: 1 } }, kf: { remap: [key(0, 0), key(1, 1)] } }), 25, 0, 1);
    expect(Object.keys(tracks ?? {})).toEqual(["x"]);
    expect(tracks?.x?.at(-1)).toEqual([1, 100]);
  });

  it("folds a static anchor into the position", () => {
    const c = clip({ ax: 10, rot: 90, x: 5, kf: { x: [key(0, 0), key(1, 100)] } });
    const tracks = clipKeyTracks(c, 25, 0, 1);
    const baked = bakeAnchorIntoPosition(c, undefined, tracks, 0, 1, 25)!;
    expect(baked.x).toBeCloseTo(15, 9);
    expect(baked.y).toBeCloseTo(-10, 9);
    expect(baked.kf?.x?.map(([, v]) => v)).toEqual([expect.closeTo(10, 9), expect.closeTo(110, 9)]);
    expect(bakeAnchorIntoPosition(clip({ rot: 90 }), undefined, tracks, 0, 1, 25)).toBeUndefined();
  });

  it("follows an anchor that turns with a keyed rotation", () => {
    const c = clip({ ax: 10, kf: { rot: [key(0, 0), key(1, 180)] } });
    const baked = bakeAnchorIntoPosition(c, undefined, clipKeyTracks(c, 25, 0, 1), 0, 1, 25)!;
    expect(baked.x).toBe(0);
    const xs = baked.kf?.x ?? [];
    expect(xs[0]).toEqual([0, 0]);
    expect(xs.at(-1)![1]).toBeCloseTo(20, 9);
    expect(xs.length).toBeGreaterThan(2);
  });
});

describe("time maps", () => {
  it("gives no ramp without speed animation and 65 points with it", () => {
    expect(rampPoints(clip())).toBeUndefined();
    const ramp = rampPoints(clip({ kf: { speed: [key(0, 1), key(10, 2)] } }))!;
    expect(ramp).toHaveLength(65);
    expect(ramp[0]).toEqual([0, 0]);
    expect(ramp[64]![0]).toBe(10);
    expect(ramp[64]![1]).toBeGreaterThan(5);
    expect(ramp[64]![1]).toBeLessThan(10);
  });

  it("gives a flat segment where Time Remap holds still", () => {
    const c = clip({ out: 3, kf: { remap: [key(0, 0), key(1, 1), key(2, 1), key(3, 2)] } });
    const segs = remapSegments(c, 25, 25)!;
    expect(segs.map((s) => s.map((x) => Math.round(x * 100) / 100))).toEqual([
      [0, 1, 0, 1],
      [1, 2, 1, 1],
      [2, 3, 1, 2],
    ]);
    expect(remapSpan(segs, 25)).toEqual({ in: 0, out: 2.08 });
    expect(remapSegments(clip(), 25, 25)).toBeUndefined();
  });
});

describe("motion blur copies", () => {
  const comp = (c: TimelineClip): Composition => ({ id: "m", fps: 25, mblur: true, clips: [c] });

  it("splits a moving clip into 8 copies whose opacities average", () => {
    const c = clip({ out: 1, mblur: true, opacity: 0.8, kf: { x: [key(0, 0), key(1, 250)] } });
    const copies = motionBlurCopies(comp(c), c);
    expect(copies.map((x) => x.id)).toEqual([1, 2, 3, 4, 5, 6, 7, 8].map((k) => `c~mb${k}`));
    expect(copies.every((x) => x.mblur === false)).toBe(true);
    expect(copies.map((x) => x.kf!.opacity![0]!.v)).toEqual([1, 2, 3, 4, 5, 6, 7, 8].map((k) => expect.closeTo(0.8 / k, 9)));
    // Shutter 180°, phase −90°: sub-frames from −10 ms to +10 ms around the frame.
    expect(copies[0]!.kf!.x![10]!.v).toBeCloseTo(100 - 250 * 0.01 + 250 * 0.02 * (0.5 / 8), 6);
  });

  it.each([
    ["a still clip", clip({ out: 1, mblur: true }), true],
    ["a clip without blur", clip({ out: 1, kf: { x: [key(0, 0), key(1, 250)] } }), true],
  ])("leaves %s alone", (_name, c, mblur) => {
    expect(motionBlurCopies({ ...comp(c), mblur }, c)).toEqual([c]);
  });
});

describe("the flattening order", () => {
  /** A track read the way the encoder's expression reads it: straight lines, held at both ends. */
  function trackAt(track: [number, number][] | undefined, fallback: number, t: number): number {
    if (!track || track.length === 0) return fallback;
    if (t <= track[0]![0]) return track[0]![1];
    for (let i = 1; i < track.length; i++) {
      const [t1, v1] = track[i]!;
      const [t0, v0] = track[i - 1]!;
      if (t <= t1) return v0 + ((v1 - v0) * (t - t0)) / (t1 - t0);
    }
    return track[track.length - 1]![1];
  }

  it("bakes Bézier keys, a wiggle expression and a parent into tracks that follow the live clip", () => {
    const parent = clip({ id: "P", out: 4, x: 300, kf: { rot: [key(0, 0, "bez"), key(2, 90, "bez")] } });
    const child0 = clip({ id: "C", at: 0.5, out: 2, parentId: "P", kf: { x: [key(0, 0, "bez"), key(2, 200, "bez")], opacity: [key(0, 0, "bez"), key(1, 1, "bez")] } });
    const child = { ...child0, ...setExpression(child0, "y", "wiggle(3, 40)", true) };
    const comp: Composition = { id: "m", fps: 25, clips: [parent, child] };
    setAllCompositions([comp]);
    const flat = flattenAnimation(comp, 25).find((f) => f.clip.id === "C")!;
    expect(flat.clip.parentId).toBeUndefined();
    expect(flat.clip.kfMod).toBeNull();
    for (const t of frameTimes(25, 0.5, 2.5)) {
      const live = clipWithParents(comp, child, t);
      expect(Math.abs(trackAt(flat.kf?.x, flat.x, t) - live.x!)).toBeLessThan(0.5);
      expect(Math.abs(trackAt(flat.kf?.y, flat.y, t) - live.y!)).toBeLessThan(0.5);
      expect(Math.abs(trackAt(flat.kf?.rot, 0, t) - live.rot!)).toBeLessThan(0.5);
      expect(Math.abs(trackAt(flat.kf?.opacity, 1, t) - live.opacity!)).toBeLessThan(0.01);
    }
    setAllCompositions([]);
  });

  it("makes motion-blur copies before sampling and leaves a still clip whole", () => {
    const moving = clip({ id: "M", out: 1, mblur: true, kf: { x: [key(0, 0), key(1, 250)] } });
    const still = clip({ id: "S", out: 1, mblur: true, ax: 10 });
    const flat = flattenAnimation({ id: "m", fps: 25, mblur: true, clips: [moving, still] }, 25, { motionBlur: true });
    expect(flat.map((f) => f.clip.id)).toEqual(["M~mb1", "M~mb2", "M~mb3", "M~mb4", "M~mb5", "M~mb6", "M~mb7", "M~mb8", "S"]);
    expect(flat[0]!.kf?.opacity).toEqual([[0, 1], [1, 1]]);
    expect(flat[8]!.ramp).toEqual([]);
  });
});
