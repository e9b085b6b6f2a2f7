import { describe, expect, it } from "vitest";
import { gpu07File, gpu07Parts, playDoc, scrubSpan, spread, startSet, stretchDrops, wcDelta } from "./gpu07";

describe("decoding paths plan", () => {
  it("picks parts by their kind and always keeps the floor", () => {
    const pick = gpu07Parts("gpu07on:seek,play");
    const all = ["floor", "seek:engine", "play:engine", "layers200:engine", "scrub:wc", "seek:wc", "play:wc", "pause:wc", "proxy:prores", "rollback", "export:on", "frames:end"];
    expect(all.filter(pick)).toEqual(["floor", "seek:engine", "play:engine", "seek:wc", "play:wc"]);
    expect(all.every(gpu07Parts("gpu07on"))).toBe(true);
  });

  it("names the report after the run and leaves WebCodecs off in both start sets", () => {
    expect([gpu07File(true), gpu07File(false)]).toEqual(["gpu07on-report.json", "gpu07off-report.json"]);
    expect(startSet(true)).toEqual({ enabled: true, render: true, montage: true, color: true, fx: true, webcodecs: false });
    expect(Object.values(startSet(false)).every((v) => v === false)).toBe(true);
  });

  it("starts each stacked play clip at its own point of the source", () => {
    const clips = playDoc("bclip1", 8).timelines[0]!.clips as { in: number; out: number; at: number }[];
    expect(clips.map((c) => c.in)).toEqual([0, 1.37, 2.74, 4.11, 5.48, 6.85, 8.22, 0.59]);
    expect(clips.every((c) => c.out - c.in === 20 && c.at === 0)).toBe(true);
  });

  it("counts drops against the period without the two first intervals of a stretch", () => {
    const s = stretchDrops([100, 80, 10, 10, 35, 10], 10);
    expect(s).toMatchObject({ frames: 4, dropped: 3, lateFrames: 1 });
  });

  it("summarises seeks over the known values only, so a miss is left out", () => {
    expect(spread([30, null, 10, 20, undefined])).toEqual({ median: 20, p95: 30, worst: 30, n: 3 });
    expect(spread([null])).toBeNull();
    expect(wcDelta({ late: 3 }, { late: 7 }, "late")).toBe(4);
    expect(wcDelta(null, { late: 7 }, "late")).toBeNull();
  });

  it("keeps the scrub inside the ruler, the clip and the window", () => {
    expect(scrubSpan({ left: 100, right: 2000 }, { left: 150, right: 900 }, 1920)).toEqual({ x0: 160, x1: 890 });
    expect(scrubSpan({ left: 100, right: 2000 }, null, 1920)).toEqual({ x0: 110, x1: 1910 });
  });
});
