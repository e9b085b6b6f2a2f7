import { describe, expect, it } from "vitest";
import type { WorkingTimeline } from "../../montage/types";
import { applyTransform } from "./applyTransform";
import type { Recorded } from "./handleMath";

const tl = (clips: object[]) =>
  ({ id: "c", tracks: [{ id: "v", kind: "video" }, { id: "a", kind: "audio" }], clips: clips.map((c) => ({ at: 0, in: 0, out: 4, trackId: "v", ...c })) }) as unknown as WorkingTimeline;
const pos = (t: WorkingTimeline, id: string) => {
  const c = t.clips.find((x) => x.id === id)!;
  return [c.x ?? 0, c.y ?? 0];
};

describe("transform handler", () => {
  it("moves every selected video clip by the same rounded distance, across live steps", () => {
    const from = tl([{ id: "a", x: 0 }, { id: "b", x: 10.4, y: 5 }, { id: "c", x: -3 }, { id: "s", trackId: "a", x: 0 }]);
    const recorded = new Map<string, Recorded>();
    const sel = ["a", "b", "c", "s"];
    const live = applyTransform({ tl: from, id: "a", patch: { x: 6, y: 0 }, info: { live: true, move: { dx: 6, dy: 0 } }, t: 1, selection: sel, recorded });
    const last = applyTransform({ tl: live, id: "a", patch: { x: 13, y: -7 }, info: { live: false, move: { dx: 13, dy: -7 } }, t: 1, selection: sel, recorded });
    expect(["a", "b", "c", "s"].map((id) => pos(last, id))).toEqual([[13, -7], [23, -2], [10, -7], [0, 0]]);
    expect(recorded.size).toBe(0);
  });

  it("moves a clip under a rotated parent in the parent's axes", () => {
    const from = tl([{ id: "p", rot: 90 }, { id: "k", parentId: "p", x: 0, y: 0 }]);
    const out = applyTransform({ tl: from, id: "k", patch: { x: 10, y: 0 }, info: { live: false, move: { dx: 10, dy: 0 } }, t: 1, selection: ["k"], recorded: new Map() });
    expect(pos(out, "k").map((v) => Math.round(v))).toEqual([0, -10]);
  });

  it("applies an unparented single clip's patch as it is", () => {
    const from = tl([{ id: "a", rot: 350 }]);
    const out = applyTransform({ tl: from, id: "a", patch: { rot: 10 }, info: { live: false, rotDelta: 20 }, t: 1, selection: ["a"], recorded: new Map() });
    expect(out.clips[0]!.rot).toBe(10);
  });
});
