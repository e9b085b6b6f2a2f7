import { describe, expect, it } from "vitest";
import { loadProject } from "../../montage/project";
import { compView } from "../../editor/export/nested";
import { goldenMontageScenes } from "../scenes/golden";
import { workingTimeline } from "./exports";
import { engineFrames, precompDoc, ROLLBACK_STEPS, routeSet, thirdPieceClip } from "./gpu06";
import { sausageOf } from "./gpu05";

const media = { clipA: "bgold_clipA", clipB: "bgold_clipB" };

describe("montage route plan", () => {
  it("nests the first golden piece as a one-second composition, moved, scaled and inverted", () => {
    const doc = precompDoc(goldenMontageScenes(media));
    const outer = workingTimeline(doc);
    expect(outer).toMatchObject({ name: "outer", w: 1280, h: 720, fps: 25 });
    expect(outer.clips).toHaveLength(1);
    expect(outer.clips[0]).toMatchObject({ id: "oc1", sourceId: "sComp", x: 80, y: 40, scale: 0.75, effects: [expect.objectContaining({ id: "fx_inv", type: "invert" })] });
    const comp = outer.sources.find((s) => s.id === "sComp");
    expect(comp).toMatchObject({ kind: "comp", compId: "m01-video-color" });
    expect(compView(loadProject(JSON.stringify(doc)).project, "m01-video-color")?.clips.length).toBeGreaterThan(0);
  });

  it("selects the sausage's clip of its third piece", () => {
    const id = thirdPieceClip(sausageOf(media).doc);
    expect(id).toMatch(/_2$/);
    expect(thirdPieceClip({ v: 2, sources: [], bins: [], timelines: [{ clips: [] }], activeId: "", openComps: [] })).toBeNull();
  });

  it("switches the route back on with the whole set and counts engine frames only between two readings", () => {
    expect(ROLLBACK_STEPS.map((s) => s.want)).toEqual(["legacy", "gpu", "legacy", "gpu"]);
    expect(ROLLBACK_STEPS[3]!.flags).toEqual(routeSet(true));
    expect(routeSet(false)).toEqual({ enabled: false, render: false, montage: false, color: false, fx: false });
    expect(engineFrames({ out: { frames: 10 } }, { out: { frames: 52 } })).toBe(42);
    expect(engineFrames({ error: "нет движка" }, { out: { frames: 52 } })).toBeNull();
  });
});
