import { describe, expect, it } from "vitest";
import { clip, tl } from "../../../montage/fixture.test-util";
import { layerComp, layerToOpen } from "./layerView";

describe("the layer panel's view", () => {
  const x = tl({
    tracks: [
      { id: "v1", kind: "video", hidden: true, solo: true, locked: true },
      { id: "a1", kind: "audio" },
    ],
    clips: [
      clip("p", "v1", 2, 3, {
        x: 40,
        y: -20,
        scale: 2,
        rot: 30,
        opacity: 0.5,
        flipH: true,
        blend: "multiply",
        parentId: "q",
        fadeIn: 1,
        hidden: true,
        effects: [{ id: "e1", type: "blur" }],
        masks: [{ id: "m1", mode: "add" }],
        kf: { x: [{ t: 0, v: 1 }], rot: [{ t: 0, v: 1 }], "fx:e1:r": [{ t: 0, v: 1 }], volume: [{ t: 0, v: 1 }] },
      }),
      clip("q", "v1", 0, 1),
      clip("s", "a1", 0, 1),
    ],
  });

  it("holds the layer alone, untransformed, on a visible muted track of its own", () => {
    const comp = layerComp(x, { clipId: "p", view: "masks", render: true })!;
    expect(comp.tracks).toMatchObject([{ kind: "video", hidden: false, locked: false, solo: false, muted: true }]);
    expect(comp.clips).toHaveLength(1);
    expect(comp.clips[0]).toMatchObject({ at: 2, x: 0, y: 0, scale: 1, rot: 0, opacity: 1, flipH: false, blend: null, parentId: null, fadeIn: 0, hidden: false, muted: true });
    expect(Object.keys(comp.clips[0]!.kf!)).toEqual(["fx:e1:r", "volume"]);
    expect(comp.clips[0]!.masks).toEqual([{ id: "m1", mode: "none" }]);
    expect([comp.w, comp.h, comp.adjust, comp.transitions]).toEqual([x.w, x.h, [], []]);
  });

  it("without render the effects and their keys go; the paint view leaves the masks out", () => {
    const c = layerComp(x, { clipId: "p", view: "paint", render: false })!.clips[0]!;
    expect([c.effects, c.masks, Object.keys(c.kf!)]).toEqual([[], [], ["volume"]]);
  });

  it("opens no sound layer and none carrying control bindings", () => {
    expect(layerComp(x, { clipId: "s", view: "masks", render: true })).toBeNull();
    expect(layerToOpen(x, ["s", "q"])?.id).toBe("q");
    const bound = { ...x, clips: x.clips.map((c) => (c.id === "q" ? { ...c, ctrl: [{ id: "k", compId: "c1", clipId: "p", param: "x" }] } : c)) };
    expect(layerToOpen(bound, ["s", "q"])).toBeUndefined();
  });
});
