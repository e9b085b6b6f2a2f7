import { describe, expect, it, vi } from "vitest";
import { goldenMontageScenes } from "../scenes/golden";
import { fallbackDoc, isFourK, recordWhenDone, runRecord } from "./gpu09";

describe("native export plan", () => {
  it("replaces only the media clip's effects with the choker and leaves the scene itself alone", () => {
    const scene = goldenMontageScenes({ clipA: "a", clipB: "b" }).find((s) => s.id === "m01-video-color")!;
    const copy = fallbackDoc(scene.doc);
    const clips = copy.timelines[0]!.clips as { sourceId?: string; effects?: { id: string; type: string }[] }[];
    expect(clips.filter((c) => c.sourceId).every((c) => c.effects?.length === 1 && c.effects[0]!.id === "fx_ch" && c.effects[0]!.type === "choker")).toBe(true);
    expect(((scene.doc.timelines[0]!.clips as { effects?: { type: string }[] }[])[0]!.effects ?? [])[0]?.type).toBe("color");
  });

  it("takes the 4K sample by its exact name only", () => {
    expect(["/m/clip-3840x2160-60s.mp4", "C:\\m\\clip-3840x2160-60s.mp4", "/m/Clip-3840x2160-60s.mp4", "/m/clip-3840x2160.mp4"].map(isFourK)).toEqual([true, true, false, false]);
  });

  it("keeps the answer's fields under the report's names", () => {
    expect(runRecord(null, 12, { path: "/x.png", encoder: "png", fell_back: true })).toEqual({ plan: null, ms: 12, path: "/x.png", encoder: "png", fellBack: true, native: null, note: "" });
  });

  it("times an export to its answer, not to its start", async () => {
    vi.useFakeTimers();
    try {
      const start = Date.now();
      const answer = new Promise<{ path: string }>((done) => setTimeout(() => done({ path: "/x.mp4" }), 2500));
      const record = recordWhenDone(null, () => Date.now() - start, answer);
      await vi.advanceTimersByTimeAsync(2500);
      expect((await record).ms).toBe(2500);
    } finally {
      vi.useRealTimers();
    }
  });
});
