import { describe, expect, it } from "vitest";
import { normalizeComposition, type WorkingTimeline } from "../../montage";
import { closesPath, drawEdit, fromLayer, layerFrame, nextTool, toLayer } from "./drawTools";
import { guideValue, removeGuide, rulerStep, setGuide } from "./guides";

const tl = (clips: object[], tracks: object[] = [{ id: "v1", kind: "video" }, { id: "a1", kind: "audio" }]) =>
  ({ ...normalizeComposition({ id: "c", w: 1920, h: 1080, fps: 25, tracks, clips: [] }, 0), clips: clips.map((c) => ({ at: 0, in: 0, out: 4, speed: 1, trackId: "v1", ...c })) }) as unknown as WorkingTimeline;

describe("drawing tool keys", () => {
  it.each([
    [null, "edit.shapes", "rect"],
    ["rect", "edit.shapes", "ellipse"],
    ["ellipse", "edit.shapes", "rect"],
    ["pen", "edit.masks", "maskRect"],
    ["maskRect", "edit.masks", "maskEllipse"],
    ["maskEllipse", "edit.masks", "maskRect"],
    ["rect", "edit.text", "text"],
    [null, "edit.pen", "pen"],
    ["text", "edit.play", undefined],
  ] as const)("from %s, %s chooses %s", (now, action, want) => {
    expect(nextTool(now, action)).toBe(want);
  });
});

describe("layer pixels", () => {
  const frameOf = (place: object) => {
    const t = tl([{ id: "a", ...place }]);
    return layerFrame(t, t.clips[0]!, 1);
  };
  it.each([
    ["untransformed", {}],
    ["moved, scaled and turned", { x: 120, y: -40, scale: 2, scaleY: 0.5, rot: 30 }],
    ["flipped", { flipH: true, flipV: true, rot: 90 }],
  ])("a point survives the way into the layer and back (%s)", (_, place) => {
    const f = frameOf({ ...place });
    const p = { x: 300, y: 700 };
    const back = fromLayer(f, toLayer(f, p));
    expect(back.x).toBeCloseTo(p.x, 6);
    expect(back.y).toBeCloseTo(p.y, 6);
  });

  it("reads a point of a layer scaled 2× about the frame centre in the layer's own pixels", () => {
    const f = frameOf({ scale: 2 });
    expect(toLayer(f, { x: 960 + 200, y: 540 - 100 })).toEqual({ x: 1060, y: 490 });
  });

  it("scales about the anchor: the anchor point stays where it is", () => {
    expect(toLayer(frameOf({ scale: 2, ax: 100 }), { x: 1060, y: 540 })).toEqual({ x: 1060, y: 540 });
  });

  it("reads a child's pixels through its parent's placement", () => {
    const t = tl([{ id: "p", x: 100, rot: 90 }, { id: "k", parentId: "p" }]);
    const f = layerFrame(t, t.clips[1]!, 1);
    const p = toLayer(f, { x: 1060, y: 640 });
    expect([Math.round(p.x), Math.round(p.y)]).toEqual([1060, 540]);
  });

  it("turns a point with the layer's rotation", () => {
    const f = frameOf({ rot: 90 });
    const p = toLayer(f, { x: 960, y: 540 + 100 });
    expect([Math.round(p.x), Math.round(p.y)]).toEqual([1060, 540]);
  });
});

describe("what a drawing gesture adds", () => {
  it("places a title centred at the click on the free top video track and selects it", () => {
    const from = tl([]);
    const out = drawEdit("text", { kind: "click", at: { x: 1160, y: 440 } }, from, [], 2)!;
    const made = out.tl.clips.find((c) => c.id === out.ids[0])!;
    expect(made.gen?.type).toBe("text");
    expect([made.trackId, made.x, made.y, made.at]).toEqual(["v1", 200, -100, 2]);
    expect(out.tl.tracks.length).toBe(2);
  });

  it("puts a shape on a new track above when the top track is taken over its span", () => {
    const from = tl([{ id: "m" }]);
    const out = drawEdit("rect", { kind: "box", from: { x: 500, y: 400 }, to: { x: 100, y: 200 } }, from, [], 1)!;
    const made = out.tl.clips.find((c) => c.id === out.ids[0])!;
    const videos = out.tl.tracks.filter((t) => t.kind === "video");
    expect(videos.length).toBe(2);
    expect(made.trackId).toBe(videos[1]!.id);
    // The box is read whichever corner the drag started from.
    expect([made.gen?.kind, made.gen?.w, made.gen?.h, made.x, made.y]).toEqual(["rect", 400, 200, 300 - 960, 300 - 540]);
  });

  it.each([
    ["a text tool drag", "text", { kind: "box", from: { x: 0, y: 0 }, to: { x: 50, y: 50 } }],
    ["a shape drag under a pixel", "ellipse", { kind: "box", from: { x: 10, y: 10 }, to: { x: 10.5, y: 60 } }],
    ["a mask with nothing selected and no layer under it", "maskRect", { kind: "box", from: { x: 2000, y: 0 }, to: { x: 2050, y: 50 } }],
    ["a pen path of one point", "pen", { kind: "path", points: [{ x: 1, y: 1 }], closed: false }],
  ] as const)("makes nothing of %s", (_, tool, g) => {
    expect(drawEdit(tool, g as never, tl([{ id: "m" }]), [], 1)).toBeNull();
  });

  it("adds a box mask to the selected layer in its own pixels", () => {
    const from = tl([{ id: "m", scale: 2 }, { id: "n" }]);
    const out = drawEdit("maskEllipse", { kind: "box", from: { x: 1160, y: 640 }, to: { x: 960, y: 540 } }, from, ["m"], 1)!;
    const m = out.tl.clips.find((c) => c.id === "m")!.masks![0]!;
    expect([m.shape, m.x, m.y, m.w, m.h, m.mode]).toEqual(["ellipse", 960, 540, 100, 50, "add"]);
    expect(out.tl.clips.find((c) => c.id === "n")!.masks ?? []).toEqual([]);
  });

  it("with nothing selected, masks the topmost layer under the drag's start", () => {
    const from = tl([{ id: "low" }, { id: "high", trackId: "v2", scale: 0.5 }], [{ id: "v1", kind: "video" }, { id: "v2", kind: "video" }]);
    const on = (x: number) => drawEdit("maskRect", { kind: "box", from: { x, y: 540 }, to: { x: x + 40, y: 580 } }, from, [], 1)!.ids;
    expect(on(960)).toEqual(["high"]);
    expect(on(100)).toEqual(["low"]);
  });

  it("adds the pen's path, rounded to layer pixels, open or closed as the gesture ended", () => {
    const from = tl([{ id: "m", x: 10 }]);
    const pts = [{ x: 110.4, y: 20 }, { x: 210, y: 20.6 }, { x: 160, y: 120 }];
    const out = drawEdit("pen", { kind: "path", points: pts, closed: true }, from, ["m"], 1)!;
    const m = out.tl.clips[0]!.masks![0]!;
    expect([m.shape, m.d, m.closed]).toEqual(["path", [100, 20, 200, 21, 150, 120], true]);
  });

  it("closes the pen's path on a click near its first point, only once it has three", () => {
    const pts = [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }];
    expect(closesPath(pts, { x: 3, y: 3 }, 1)).toBe(true);
    expect(closesPath(pts, { x: 3, y: 3 }, 3)).toBe(false);
    expect(closesPath(pts.slice(0, 2), { x: 0, y: 0 }, 1)).toBe(false);
  });
});

describe("guides", () => {
  it("makes a guide on its first value, then moves it by whole pixels, and deletes it", () => {
    const made = setGuide([], null, "x", 100.6);
    expect(made.guides).toEqual([{ id: made.id, axis: "x", v: 101 }]);
    const moved = setGuide(made.guides, made.id, "x", 240.2);
    expect(moved.guides).toEqual([{ id: made.id, axis: "x", v: 240 }]);
    expect(removeGuide(moved.guides, made.id)).toEqual([]);
  });

  it.each([
    ["to the frame centre within the threshold", true, 963, 1, 960],
    ["not beyond it", true, 970, 1, 970],
    ["farther at a smaller viewer zoom", true, 972, 0.5, 960],
    ["to a layer's edge", true, 302, 1, 300],
    ["never with snapping off", false, 961, 1, 961],
  ])("snaps a dragged guide %s", (_, snap, at, k, want) => {
    const comp = { w: 1920, h: 1080, guides: [], snap };
    expect(guideValue(comp, "x", at, [{ x: 300, y: 0, w: 100, h: 100 }], k)).toBe(want);
  });

  it.each([
    [1, 50],
    [0.5, 100],
    [0.3, 200],
    [2, 50],
    [0.04, 2000],
  ])("ruler ticks at zoom %s are %s pixels apart", (k, step) => {
    expect(rulerStep(k)).toBe(step);
  });
});
