// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { WorkingTimeline } from "../../montage";
import { copyEffectsOf, pasteEffectsInto } from "./effectsBuffer";
import { timelineAction } from "./keys";

const blur = { id: "e1", type: "blur", on: true, radius: 4 };
const tl = {
  fps: 25,
  clips: [
    // Source second 3 plays at timeline second 2 (at 1, in 2): keys at 3 and 4 are 1 s and 2 s into the clip.
    { id: "a", trackId: "v1", at: 1, in: 2, out: 6, effects: [blur], kf: { "fx:e1:radius": [{ t: 3, v: 2 }, { t: 4, v: 6 }], opacity: [{ t: 3, v: 0 }] } },
    { id: "b", trackId: "v1", at: 10, in: 0.5, out: 5, effects: [{ id: "own", type: "glow" }] },
  ],
  adjust: [{ id: "j", above: "v1", at: 0, in: 0, out: 4, effects: [] }],
} as unknown as WorkingTimeline;

describe("copying the effects of the selection", () => {
  it("adds copies with fresh ids after the layer's own, keys at the same time into the layer", () => {
    const buf = copyEffectsOf(tl, ["a"])!;
    expect(buf.effects).toEqual([blur]);
    const out = pasteEffectsInto(tl, ["b", "j"], buf);
    expect(out.layers).toBe(2);
    const b = out.tl.clips.find((c) => c.id === "b")!;
    expect(b.effects!.map((e) => e.type)).toEqual(["glow", "blur"]);
    const fresh = b.effects![1]!;
    expect(fresh.id).not.toBe("e1");
    expect(fresh.radius).toBe(4);
    expect(b.kf![`fx:${fresh.id}:radius`]!.map((k) => [k.t, k.v])).toEqual([[1.5, 2], [2.5, 6]]);
    // Only the effects' own keys go along.
    expect(Object.keys(b.kf!)).toHaveLength(1);
    expect(out.tl.adjust[0]!.effects!.map((e) => e.type)).toEqual(["blur"]);
    // Pasting twice makes two independent copies.
    const again = pasteEffectsInto(out.tl, ["b"], buf).tl.clips.find((c) => c.id === "b")!;
    expect(new Set(again.effects!.map((e) => e.id)).size).toBe(3);
  });

  it("has nothing to copy from layers without effects", () => {
    expect(copyEffectsOf(tl, ["j"])).toBeNull();
    expect(copyEffectsOf(tl, [])).toBeNull();
  });

  it.each([
    ["cut", { code: "KeyC", ctrlKey: true, shiftKey: true }, "edit.copyFx"],
    ["cut", { code: "KeyC", ctrlKey: true }, "edit.copy"],
    // In fx mode the chord is the composition-mode precompose.
    ["fx", { code: "KeyC", ctrlKey: true, shiftKey: true }, null],
    ["fx", { code: "KeyC", ctrlKey: true }, "edit.copy"],
  ] as const)("in %s mode %o is %s", (mode, e, want) => {
    expect(timelineAction({ key: "c", altKey: false, metaKey: false, shiftKey: false, ...e }, { mode, focused: true })).toBe(want);
  });
});
