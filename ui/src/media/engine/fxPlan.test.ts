// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { resetEngineForTests } from "./bridge";
import { fxPlan } from "./fxPlan";
import { viewerBridge } from "./viewerBridge";

const layer = { id: "l", kind: "media", parent: 0, flags: 0, extra: {} };
const desc = (...clips: ({ effects?: unknown[]; fxOff?: boolean } | null)[]) => ({ layers: clips.map(() => layer), refs: clips.map((clip) => ({ clip })) });

afterEach(resetEngineForTests);

describe("effect plan check", () => {
  it.each([
    ["no layers", { layers: [] }, { ok: true, reason: "" }],
    ["a layer without effects", desc({ effects: [] }), { ok: true, reason: "" }],
    ["a switched-off effect", desc({ effects: [{ type: "glow", on: false }] }), { ok: true, reason: "" }],
    ["effects switched off on the clip", desc({ effects: [{ type: "glow" }], fxOff: true }), { ok: true, reason: "" }],
    ["the first layer with an enabled effect", desc({ effects: [] }, { effects: [{ type: "blur" }, { type: "glow" }] }, { effects: [{ type: "tint" }] }), { ok: false, reason: "fx-legacy: blur" }],
    ["junk in the effect list", desc({ effects: [null, 3, { on: true }] }), { ok: true, reason: "" }],
  ])("%s", (_n, d, want) => {
    expect(fxPlan(null, d)).toEqual(want);
  });

  it("is what the frame renderer hears from the bridge, with no block and the engine off", () => {
    const b = viewerBridge();
    expect(b.planCheck(desc({ effects: [{ type: "glow" }] }))).toBe("fx-legacy: glow");
    expect(b.planCheck(desc())).toBeNull();
    expect(b.blocked("canvas")).toBeNull();
    expect(b.state()).toBe("off");
  });
});
