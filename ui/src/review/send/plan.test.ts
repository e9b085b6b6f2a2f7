import { describe, expect, it } from "vitest";
import { fitSize, limitsOf, mbText, presetLimit, transcodePlan } from "./plan";

const MiB = 1024 * 1024;

describe("transcode plan", () => {
  it.each([
    // preset, w, h, dur, limit, expected
    ["standard", 1920, 1080, 90, 50 * MiB, { w: 1920, h: 1080, kbps: 4299 }],
    ["standard", 1080, 1920, 10, null, { w: 1080, h: 1920, kbps: 5000 }],
    ["standard", 4000, 3000, 10, null, { w: 1440, h: 1080, kbps: 3750 }],
    // Small pictures keep the quarter of the base rate.
    ["standard", 640, 360, 10, null, { w: 640, h: 360, kbps: 1250 }],
    ["high", 7680, 4320, 10, null, { w: 3840, h: 2160, kbps: 40000 }],
    // Never enlarged; odd sides rounded to even.
    ["high", 1279, 721, 10, null, { w: 1280, h: 722, kbps: 4457 }],
  ] as const)("%s %i×%i, %i s, limit %s", (preset, w, h, dur, limit, want) => {
    const got = transcodePlan(preset, { w, h, dur }, limit);
    expect(got.ok).toBe(true);
    if (got.ok) expect({ w: got.plan.w, h: got.plan.h, kbps: got.plan.kbps }).toEqual(want);
  });

  it("estimates the size and the peak from the video rate", () => {
    const got = transcodePlan("standard", { w: 1920, h: 1080, dur: 90 }, 50 * MiB);
    if (!got.ok) throw new Error("refused");
    expect(got.plan.peakKbps).toBe(Math.round(4299 * 1.5));
    expect(got.plan.bytes).toBe(Math.round(((4299 + 128) * 1000 * 90) / 8));
    expect(got.plan.bytes).toBeLessThanOrEqual(50 * MiB);
  });

  it("refuses a rate below the floor and says what would fit", () => {
    const got = transcodePlan("standard", { w: 1920, h: 1080, dur: 600 }, 50 * MiB);
    expect(got).toEqual({ ok: false, refused: { preset: "standard", fitKbps: 536, floorKbps: 1500, dur: 600, limitBytes: 50 * MiB } });
    // A limit too small for the sound alone reads as zero, not negative.
    const tiny = transcodePlan("high", { w: 1920, h: 1080, dur: 60 }, 1000);
    expect(tiny.ok === false && tiny.refused.fitKbps).toBe(0);
  });

  it("takes at least 0.04 s and falls back to the box for an unknown size", () => {
    const got = transcodePlan("standard", { w: 0, h: 0, dur: 0 }, null);
    if (!got.ok) throw new Error("refused");
    expect(got.plan).toMatchObject({ w: 1920, h: 1080, dur: 0.04 });
  });

  it("fits a portrait source by its long side", () => {
    expect(fitSize(2160, 3840, [1920, 1080])).toEqual({ w: 1080, h: 1920 });
  });
});

describe("limits", () => {
  it("keeps only positive numbers, and high is unavailable without its own limit", () => {
    const limits = limitsOf({ limits: { video_bytes: 100, video_bytes_high: null, image_bytes: -1, images_max: 20 } });
    expect(limits).toEqual({ video_bytes: 100, video_bytes_high: null, image_bytes: null, images_max: 20 });
    expect(presetLimit(limits, "standard")).toBe(100);
    expect(presetLimit(limits, "high")).toBeUndefined();
    expect(presetLimit(limitsOf(null), "standard")).toBeNull();
  });

  it.each([
    [0, "0,0"],
    [1.26 * MiB, "1,3"],
    [99.94 * MiB, "99,9"],
    [100.4 * MiB, "100"],
  ])("%d bytes read %s MB", (bytes, text) => expect(mbText(bytes)).toBe(text));
});
