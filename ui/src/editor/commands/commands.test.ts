// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { BLEND_MODE_IDS } from "../../montage/effects/blend";
import { clip, tl } from "../../montage/fixture.test-util";
import type { WorkingTimeline } from "../../montage/types";
import { layerByNumber, stepLayerSelection } from "./layerSelect";
import { shiftLayers, workAreaToSelection, type LayerShift } from "./layerTime";
import { playheadTarget, type PlayheadMove } from "./playhead";
import { hideOthers, showAll, stepBlend, toggleLock, toggleSwitch, unlockAll } from "./switches";
import { freezable, toggleRemap } from "./timeEdits";
import { fitLayers } from "./fit";
import { centreAnchor, centreInFrame } from "./layerTransform";
import { activateLastMask, activeMaskOf, addFullMask, invertMasks } from "./masks";
import { contentBox } from "../../media/viewer/LegacyFrame";
import { placedBox } from "../viewer/handleMath";
import { shownClip } from "../viewer/groupFrame";
import { normalizeKeys } from "../../montage/params/keyframes";

const at = (x: WorkingTimeline, id: string) => x.clips.find((c) => c.id === id)!.at;
const field = (x: WorkingTimeline, id: string, k: string) => (x.clips.find((c) => c.id === id) as unknown as Record<string, unknown>)[k];

// v at 2 s (4 s long) linked with its sound s; w at 8 s, ending last at 12 s.
const scene = (extra: Record<string, unknown> = {}) =>
  tl({
    fps: 25,
    clips: [clip("v", "v1", 2, 4, { linkId: "L" }), clip("s", "a1", 2, 4, { linkId: "L" }), clip("w", "v2", 8, 4), clip("m", "a2", 0, 1)],
    ...extra,
  });

describe("moving layers in time", () => {
  it.each<[LayerShift, string[], number, Record<string, number>]>([
    // The playhead 5.03 s is put on the 25 fps grid: 5.04 s; the linked sound goes along.
    ["moveIn", ["v"], 5.03, { v: 5.04, s: 5.04, w: 8 }],
    ["moveOut", ["v"], 7, { v: 3, s: 3 }],
    ["back", ["v"], 0, { v: 1.96, s: 1.96 }],
    ["fwd10", ["w"], 0, { w: 8.4 }],
    ["back10", ["m"], 0, { m: 0 }],
    ["inToStart", ["w"], 3, { w: 0, v: 2 }],
    ["outToEnd", ["v"], 0, { v: 8, s: 8 }],
    // The clip that ends last stays where it is.
    ["outToEnd", ["w"], 0, { w: 8 }],
  ])("%s of %j with the playhead at %s", (how, ids, t, want) => {
    const out = shiftLayers(scene(), ids, how, t).tl;
    for (const [id, v] of Object.entries(want)) expect(at(out, id)).toBeCloseTo(v, 9);
  });

  it("nothing moving answers the same timeline", () => {
    const x = scene();
    expect(shiftLayers(x, ["w"], "outToEnd", 0).tl).toBe(x);
    expect(shiftLayers(x, [], "moveIn", 5).tl).toBe(x);
  });

  it("a locked clip stays and its link follows the first selected clip's shift", () => {
    const x = scene();
    const locked = { ...x, clips: x.clips.map((c) => (c.id === "w" ? { ...c, locked: true } : c)) };
    const out = shiftLayers(locked, ["w", "v"], "moveIn", 1).tl;
    expect(at(out, "w")).toBe(8);
    expect([at(out, "v"), at(out, "s")]).toEqual([1, 1]);
  });

  it("sound landing on another clip of its track goes to a free track", () => {
    const x = tl({ fps: 25, clips: [clip("s", "a1", 0, 2), clip("o", "a1", 4, 2)] });
    const out = shiftLayers(x, ["s"], "moveIn", 4).tl;
    expect(field(out, "s", "trackId")).toBe("a2");
    expect(at(out, "s")).toBe(4);
  });

  it("the work area covers the selection, at least one frame", () => {
    expect(workAreaToSelection(scene(), ["v", "w"]).tl.range).toEqual({ a: 2, b: 12 });
    const tiny = tl({ fps: 25, clips: [clip("a", "v1", 1, 0.01)] });
    expect(workAreaToSelection(tiny, ["a"]).tl.range!.b).toBeCloseTo(1.04, 9);
  });
});

describe("the playhead commands", () => {
  it.each<[PlayheadMove, string[], number, number | null]>([
    ["start", [], 3, 0],
    ["end", [], 0, 11.96],
    ["prev", [], 0, 0],
    ["prev", [], 1, 0.96],
    ["next10", [], 1.013, 1.4],
    ["layerIn", ["w", "v"], 0, 2],
    ["layerOut", ["v"], 0, 5.96],
    ["layerIn", [], 0, null],
    ["workStart", [], 0, null],
  ])("%s with %j from %s", (how, ids, t, want) => {
    const to = playheadTarget(how, scene(), ids, t);
    if (want === null) expect(to).toBeNull();
    else expect(to).toBeCloseTo(want, 9);
  });

  it("the work area ends are reachable only with a work area", () => {
    const x = scene({ range: { a: 1.5, b: 3.02 } });
    expect(playheadTarget("workStart", x, [], 0)).toBe(1.52);
    expect(playheadTarget("workEnd", x, [], 0)).toBeCloseTo(3.04, 9);
  });
});

describe("the switches", () => {
  it("lock locks a mixed selection, then unlocks it; unlock all frees every clip", () => {
    const x = scene();
    const mixed = { ...x, clips: x.clips.map((c) => (c.id === "v" ? { ...c, locked: true } : c)) };
    const locked = toggleLock(mixed, ["v", "w"]).tl;
    expect([field(locked, "v", "locked"), field(locked, "w", "locked")]).toEqual([true, true]);
    const open = toggleLock(locked, ["v", "w"]).tl;
    expect([field(open, "v", "locked"), field(open, "w", "locked")]).toEqual([false, false]);
    expect(unlockAll(locked).tl.clips.some((c) => c.locked)).toBe(false);
  });

  it.each([
    ["quality", "draft"],
    ["adjust", true],
  ] as const)("%s: those off go on, all on go off", (which, on) => {
    const x = scene();
    const one = toggleSwitch(x, ["v"], which).tl;
    const both = toggleSwitch(one, ["v", "w"], which).tl;
    expect([field(both, "v", which), field(both, "w", which)]).toEqual([on, on]);
    const off = toggleSwitch(both, ["v", "w"], which).tl;
    expect([field(off, "v", which), field(off, "w", which)]).toEqual([undefined, undefined]);
  });

  it("collapse works only on text and shape layers, not on control layers", () => {
    const x = tl({ tracks: [{ id: "v1", kind: "video" }, { id: "c", kind: "ctrl" }], clips: [clip("t", "v1", 0, 1, { gen: { type: "text" } }), clip("p", "v1", 1, 1), clip("k", "c", 0, 1, { gen: { type: "shape" } })] });
    expect(toggleSwitch(x, ["p"], "crisp").tl).toBe(x);
    expect(toggleSwitch(x, ["k"], "quality").tl).toBe(x);
    const out = toggleSwitch(x, ["t", "p", "k"], "crisp").tl;
    expect([field(out, "t", "crisp"), field(out, "p", "crisp"), field(out, "k", "crisp")]).toEqual([true, undefined, undefined]);
  });

  it("hide others hides every clip not selected; show all brings them back", () => {
    const hidden = hideOthers(scene(), ["v"]).tl;
    expect(hidden.clips.filter((c) => c.hidden).map((c) => c.id)).toEqual(["s", "w", "m"]);
    expect(showAll(hidden).tl.clips.some((c) => c.hidden)).toBe(false);
  });

  it.each([
    [BLEND_MODE_IDS[BLEND_MODE_IDS.length - 1], 1, null],
    [null, -1, BLEND_MODE_IDS[BLEND_MODE_IDS.length - 1]],
    [null, 1, BLEND_MODE_IDS[1]],
    ["multiply", -1, "darken"],
  ] as const)("blend %s stepped %s gives %s", (from, dir, want) => {
    const x = tl({ clips: [clip("a", "v1", 0, 1, { blend: from })] });
    expect(field(stepBlend(x, ["a"], dir).tl, "a", "blend") ?? null).toBe(want);
  });
});

describe("selecting layers by keyboard", () => {
  // Stacking order front first: a (z 0), b (z 1), c (z 2).
  const x = tl({ clips: [clip("c", "v1", 0, 1, { z: 2 }), clip("a", "v2", 0, 1, { z: 0 }), clip("b", "v1", 2, 1, { z: 1 })] });
  it.each<[string[], -1 | 1, boolean, string[]]>([
    [[], -1, false, ["c"]],
    [[], 1, false, ["a"]],
    [["b"], -1, false, ["a"]],
    [["a"], -1, false, ["a"]],
    [["b", "c"], 1, false, ["c"]],
    [["a"], 1, true, ["a", "b"]],
  ])("from %j, direction %s (add %s)", (from, dir, add, want) => expect(stepLayerSelection(x, from, dir, add)).toEqual(want));

  it("a row by number; past the last row the selection stays", () => {
    expect(layerByNumber(x, [], 2)).toEqual(["b"]);
    expect(layerByNumber(x, ["a"], 9)).toEqual(["a"]);
  });
});

describe("time remap over the selection", () => {
  const media = tl({
    fps: 25,
    sources: [{ id: "m", kind: "media", duration: 10, hasVideo: true }, { id: "snd", kind: "media", duration: 10, hasVideo: false, hasAudio: true }],
    clips: [clip("a", "v1", 0, 4, { sourceId: "m" }), clip("b", "v2", 1, 4, { sourceId: "m" }), clip("s", "a1", 0, 4, { sourceId: "snd" })],
  });
  const remapped = (x: WorkingTimeline) => x.clips.filter((c) => c.kf?.remap?.length).map((c) => c.id);

  it("turns on for those without, then off for all; sound alone is not remapped", () => {
    const one = toggleRemap(media, ["a"]).tl;
    expect(remapped(one)).toEqual(["a"]);
    const both = toggleRemap(one, ["a", "b", "s"]).tl;
    expect(remapped(both)).toEqual(["a", "b"]);
    expect(remapped(toggleRemap(both, ["a", "b"]).tl)).toEqual([]);
  });

  it("freezing takes only the clips under the playhead", () => {
    expect(freezable(media, ["a", "b", "s"], 0.5).map((c) => c.id)).toEqual(["a"]);
    expect(freezable(media, ["a", "b"], 4.5).map((c) => c.id)).toEqual(["b"]);
  });
});

describe("fitting layers to the composition", () => {
  // A 1000 × 500 composition with a 200 × 100 title box at (100, 50).
  const x = tl({
    w: 1000,
    h: 500,
    clips: [clip("t", "v1", 0, 1, { gen: { type: "text", box: { x: 100, y: 50, w: 200, h: 100 } } }), clip("p", "v1", 1, 1, { gen: { type: "solid" } }), clip("k", "v2", 0, 1, { kf: { scale: [{ t: 0, v: 2 }] } })],
  });
  const get = (out: WorkingTimeline, id: string) => out.clips.find((c) => c.id === id)!;

  it.each([
    // box centre (200, 100) is 300 left and 150 up of the frame's centre
    ["both", 5, null, 1500, 750],
    ["width", 5, null, 1500, 750],
    ["height", 5, null, 1500, 750],
  ] as const)("%s", (how, scale, scaleY, px, py) => {
    const c = get(fitLayers(x, ["t"], how).tl, "t");
    expect([c.scale, c.scaleY ?? null, c.x, c.y]).toEqual([scale, scaleY, px, py]);
  });

  it("a box of another shape scales each axis apart; a full-frame layer and a scale-keyed one are left alone", () => {
    const wide = tl({ w: 1000, h: 500, clips: [clip("t", "v1", 0, 1, { gen: { type: "text", box: { x: 450, y: 200, w: 100, h: 100 } } })] });
    const c = get(fitLayers(wide, ["t"], "both").tl, "t");
    expect([c.scale, c.scaleY]).toEqual([10, 5]);
    expect(fitLayers(x, ["p", "k"], "both").tl).toBe(x);
  });
});

describe("placing a layer by its anchor and in the frame", () => {
  const shownBox = (x: WorkingTimeline, id: string) => {
    const c = shownClip(x, x.clips.find((k) => k.id === id)!, 1);
    const s = c.scale ?? 1;
    const b = placedBox(contentBox(c, x.w, x.h), { x: c.x ?? 0, y: c.y ?? 0, scale: s, scaleY: c.scaleY ?? s, rot: c.rot ?? 0 }, x.w, x.h);
    return [b.x, b.y, b.w, b.h].map((v) => Math.round(v * 100) / 100);
  };
  const solid = (extra: Record<string, unknown>) => tl({ w: 1920, h: 1080, clips: [clip("a", "v1", 0, 4, { gen: { type: "solid" }, ...extra })] });

  it.each([
    ["unscaled", { ax: 100, ay: -40 }],
    ["scaled, turned and flipped", { ax: 100, ay: 60, scale: 0.5, scaleY: 2, rot: 30, flipH: true, x: 12, y: -8 }],
  ])("the anchor back to the centre keeps a %s picture where it was", (_name, extra) => {
    const before = solid(extra);
    const out = centreAnchor(before, ["a"], 1).tl;
    const c = out.clips[0]!;
    expect([c.ax ?? 0, c.ay ?? 0]).toEqual([0, 0]);
    expect(shownBox(out, "a")).toEqual(shownBox(before, "a"));
  });

  it("a keyed anchor gets a key of 0 at the time; a layer already centred, or not selected, is left alone", () => {
    const keyed = solid({ kf: { ax: normalizeKeys([{ t: 0, v: 0 }, { t: 2, v: 200 }]) } });
    const out = centreAnchor(keyed, ["a"], 1).tl;
    expect(out.clips[0]!.kf!.ax!.map((k) => [k.t, k.v])).toEqual([[0, 0], [1, 0], [2, 200]]);
    const still = solid({ ax: 0, ay: 0 });
    expect(centreAnchor(still, ["a"], 1).tl).toBe(still);
    expect(centreAnchor(solid({ ax: 5 }), [], 1).tl.clips[0]!.ax).toBe(5);
  });

  it("centring in the frame puts the box's middle on the frame's", () => {
    const out = centreInFrame(solid({ scale: 0.5, x: 300, y: -200 }), ["a"], 1).tl;
    expect(shownBox(out, "a")).toEqual([480, 270, 960, 540]);
  });
});

describe("masks by command", () => {
  const scene = () => tl({ w: 640, h: 360, clips: [clip("g", "v1", 0, 4, { gen: { type: "solid" } }), clip("s", "a1", 0, 4)] });

  it("a new mask covers the one selected layer's box; sound, or two layers, take none", () => {
    const out = addFullMask(scene(), ["g"]);
    expect(out.tl.clips[0]!.masks).toEqual([expect.objectContaining({ id: out.maskId, shape: "rect", x: 0, y: 0, w: 640, h: 360, invert: false })]);
    expect(addFullMask(scene(), ["s"]).maskId).toBeNull();
    expect(addFullMask(scene(), ["g", "s"]).maskId).toBeNull();
  });

  it("inverting touches the active mask only, or every mask when none of the layer's is active", () => {
    let x = scene();
    const one = addFullMask(x, ["g"]);
    const two = addFullMask(one.tl, ["g"]);
    x = two.tl;
    const inverted = (y: WorkingTimeline) => y.clips[0]!.masks!.map((m) => m.invert);
    expect(inverted(invertMasks(x, ["g"], two.maskId).tl)).toEqual([false, true]);
    expect(inverted(invertMasks(x, ["g"], "elsewhere").tl)).toEqual([true, true]);
    expect(invertMasks(scene(), ["g"], null).tl.clips[0]!.masks ?? []).toEqual([]);
  });

  it("a mask drawn last becomes the page's active mask", () => {
    const two = addFullMask(addFullMask(scene(), ["g"]).tl, ["g"]);
    activateLastMask("masks:p", two.tl, "g");
    expect(activeMaskOf("masks:p")).toEqual({ clipId: "g", maskId: two.maskId });
    activateLastMask("masks:q", scene(), "g");
    expect(activeMaskOf("masks:q")).toBeNull();
  });
});
