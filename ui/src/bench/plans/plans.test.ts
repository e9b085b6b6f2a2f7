import { describe, expect, it } from "vitest";
import { enterSlots, exportDoc, mediaUsed, wantedNow, wantedVideos } from "./videomem";
import { noteSampleSize } from "../scenes/timelines";
import { noteDecodedSize } from "../../media/viewer/liveBudget";
import { gpu00Plan, paintedDoc, shotName } from "./golden";
import { workingTimeline } from "./exports";
import { heavyBoard } from "./heavy";
import { domSameAllSteps, endFlags } from "./gpu03";
import { gpu08Plan, syncCsv, syncSummary, tagParts, type SyncRow } from "./gpu08";

describe("video memory plan", () => {
  it("waits for as many live videos as tracks, never more than the pool's default size", () => {
    expect([wantedVideos(200, 1), wantedVideos(5, 1), wantedVideos(200, 40), wantedVideos(1, 40)]).toEqual([16, 5, 5, 1]);
  });

  // 16 live 1080p clips, 4 live 4K ones (weight 4), 3 of DCI 4K (about 4.27).
  it.each<[number, number, number, number, number]>([
    [200, 1, 4, 16, 4],
    [3, 1, 4, 16, 3],
    [200, 40, 4, 16, 4],
    [200, 1, (4096 * 2160) / (1920 * 1080), 16, 3],
    [200, 1, 4, 8, 2],
    [1, 1, 20, 16, 1],
  ])("%i clips, %i a track, weighing %d under a budget of %i: %i live", (n, k, weight, max, live) => {
    expect(wantedVideos(n, k, weight, max)).toBe(live);
  });

  it("weighs the sample as probed, and as its first element decoded when that is more", () => {
    noteSampleSize("bclipU", 3840, 2160);
    expect(wantedNow("bclipU", 200, 1)).toBe(4);
    noteSampleSize("bclipL", 1920, 1080);
    expect(wantedNow("bclipL", 200, 40)).toBe(5);
    noteDecodedSize("m:bclipL", 3840, 2160);
    expect(wantedNow("bclipL", 200, 40)).toBe(4);
  });

  it("enters the twenty slots of the span each once, in a scattered order", () => {
    const slots = enterSlots();
    expect(slots.slice(0, 4)).toEqual([0.025, 0.375, 0.725, 0.075]);
    expect(new Set(slots).size).toBe(20);
    expect(Math.min(...slots)).toBe(0.025);
    expect(Math.max(...slots)).toBe(0.975);
  });

  it("keeps the three largest samples in MiB with one decimal", () => {
    const files = [4, 3, 2, 1].map((mb) => ({ bytes: mb * 1024 * 1024 + 31457, path: `/m/${mb}.mp4` }));
    expect(mediaUsed(files)).toEqual([
      { mb: 4, path: "/m/4.mp4" },
      { mb: 3, path: "/m/3.mp4" },
      { mb: 2, path: "/m/2.mp4" },
    ]);
    expect(mediaUsed(files, 5)).toHaveLength(4);
  });

  it("the short export's timeline reads as the editor reads it: the cut, the second clip moved and corrected", () => {
    const tl = workingTimeline(exportDoc("bclip1"));
    expect(tl).toMatchObject({ name: "Стенд экспорт", w: 1920, h: 1080, fps: 25 });
    expect(tl.clips.map((c) => [c.id, c.at, c.in, c.out, c.muted])).toEqual([
      ["e1", 0, 0, 2, true],
      ["e2", 2, 5, 7, true],
    ]);
    expect(tl.clips[1]).toMatchObject({ x: 40, y: 20, scale: 1.2, effects: [expect.objectContaining({ id: "fx1", type: "color", exposure: 0.2, contrast: 0.15 })] });
    expect(tl.sources[0]).toMatchObject({ id: "bsrc", mediaId: "bclip1", duration: 30 });
  });
});

describe("golden plan", () => {
  it("names the shots after the scene and the time in whole milliseconds", () => {
    expect(shotName("m01-video-color", 0.48, false)).toBe("golden-m01-video-color-t480");
    expect(shotName("m01-video-color", 0.48, true)).toBe("golden-cal-m01-video-color-t480");
    expect(shotName("m09-sausage", 7.48, false)).toBe("golden-m09-sausage-t7480");
  });

  it("the painted composition puts 30 generator layers in the first second, one to a track", () => {
    const tl = paintedDoc(30).timelines[0]!;
    const clips = tl.clips as { gen: { type: string }; out: number; trackId: string }[];
    expect(clips.map((c) => c.gen.type).filter((t) => t === "timecode")).toHaveLength(10);
    expect(new Set(clips.map((c) => c.trackId)).size).toBe(30);
    expect(clips.every((c) => c.out === 1)).toBe(true);
  });
});

describe("GPU baseline plan text", () => {
  it.each([
    ["gpu00", null, [], ["gpu00:floor", "gpu00:heavy"], []],
    ["gpu00on", "on", [], ["gpu00:floor"], []],
    ["gpu00off gpu00:rects", "off", [], ["gpu00:rects"], ["gpu00:floor"]],
    ["gpu00on-fx", "on", ["fx"], ["gpu00:heavy", "gpu00:floor"], []],
    ["gpu00on-fx-canvas gpu00:heavy", "on", ["fx", "canvas"], ["gpu00:heavy"], ["gpu00:floor", "gpu00:play"]],
    ["gpu00:heavy", null, [], ["gpu00:heavy"], ["gpu00:floor"]],
  ] as const)("%s", (plan, mode, minus, runs, skips) => {
    const p = gpu00Plan(plan);
    expect([p.mode, p.minus, p.arm]).toEqual([mode, minus, false]);
    for (const part of runs) expect(p.selected(part)).toBe(true);
    for (const part of skips) expect(p.selected(part)).toBe(false);
  });

  it("gpu00onion is not the on mode; gpu00arm runs no part", () => {
    expect(gpu00Plan("gpu00onion").mode).toBe(null);
    const arm = gpu00Plan("gpu00arm");
    expect([arm.arm, arm.selected("gpu00:floor")]).toEqual([true, false]);
  });
});

describe("heavy point", () => {
  it("lays ten five-pass rectangles four to a row", () => {
    const items = heavyBoard("p").items;
    expect(items).toHaveLength(10);
    expect(items[5]).toMatchObject({ id: "p5", x: 240, y: 190, w: 200, h: 150 });
    expect(items[0]!.effects as unknown[]).toHaveLength(5);
  });
});

describe("isolation plan", () => {
  it("leaves enabled and isolation on for the next start only when isoflag-on is named", () => {
    expect(endFlags("gpu03")).toEqual({ enabled: false, render: false });
    expect(endFlags("gpu03:iso")).toEqual({ enabled: false, render: false });
    expect(endFlags("gpu03 gpu03:isoflag-on")).toEqual({ render: false });
  });

  it("the markup counts as unchanged only when every step matches a first step that found its element", () => {
    const dom = (len: number, hash: number) => ({ dom: { len, hash } });
    expect(domSameAllSteps([dom(10, 1), dom(10, 1), dom(10, 1)])).toBe(true);
    expect(domSameAllSteps([dom(10, 1), dom(10, 2)])).toBe(false);
    expect(domSameAllSteps([dom(10, 1), dom(11, 1)])).toBe(false);
    expect(domSameAllSteps([{ dom: null }, { dom: null }])).toBe(false);
    expect(domSameAllSteps([dom(10, 1), { dom: null }])).toBe(false);
  });
});

describe("sound and picture plan", () => {
  it("reads the variant, the sync length and the kinds", () => {
    const p = gpu08Plan("gpu08a:sync sec=60");
    expect([p.variant, p.file, p.sec, p.tags]).toEqual(["a", "gpu08a-report.json", 60, ["before", "after"]]);
    expect(["sync:before", "sync:after", "resume:before", "parity:after"].map(p.selected)).toEqual([true, true, false, false]);
    const b = gpu08Plan("gpu08b");
    expect([b.variant, b.file, b.sec, b.selected("rollback")]).toEqual(["b", "gpu08b-report.json", 605, true]);
    expect(tagParts("b", "after-wc")).toEqual(["sync:after-wc", "resume:after-wc", "sausage:after-wc"]);
  });

  it("writes element and WebCodecs rows, an unknown audio time as an empty field", () => {
    expect(syncCsv([
      { wc: false, wall: 1.23456, ph: 2, frameT: 2.02, audioAtShow: null, elementT: 2.01, audioNow: 2.015, aheadMs: 12.34 },
      { wc: true, wall: 1.3, ph: 2.04, frameT: 2.06, audioAtShow: 2.1 },
    ])).toBe("1.235,2.0000,2.0200,,0,2.0100,2.0150,12.3\n1.300,2.0400,2.0600,2.1000,1");
  });

  it("measures the error against the frame's middle, drift from the first to the last ten seconds", () => {
    // 60 s of frames whose audio starts level with the frame's middle and falls 40 ms behind by the end.
    const rows: SyncRow[] = Array.from({ length: 1500 }, (_, i) => {
      const wall = i * 0.04;
      return { wc: true, wall, ph: wall, frameT: wall, audioAtShow: wall + 0.02 - (wall / 60) * 0.04 };
    });
    rows.push({ wc: true, wall: 30, ph: 30, frameT: 30, audioAtShow: null });
    const s = syncSummary(rows) as Record<string, unknown>;
    expect(s.n).toBe(1500);
    expect(s.firstMs).toBeCloseTo(4.67, 1);
    expect(s.lastMs).toBeCloseTo(36.67, 1);
    expect(s.driftFrames).toBeCloseTo(0.8, 2);
    expect(s.perMinuteMs).toHaveLength(1);
    expect(s.offFramePct).toBeGreaterThan(40);
    expect(syncSummary([rows[1500]!])).toEqual({ n: 0 });
  });
});
