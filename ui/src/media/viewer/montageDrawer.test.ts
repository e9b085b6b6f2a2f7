// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { frameDescAt } from "../../montage/effects/frameDesc";
import { tl } from "../../montage/fixture.test-util";
import { engineModuleReady } from "./frameRenderer";
import { montageBlur, montageGpu } from "./montageDrawer";
import type { MontageViewProps } from "../plan/planMontage";

describe("the montage GPU drawer", () => {
  it("answers not-ready: view until its module is loaded, then the planner's answer", async () => {
    const comp = tl({ clips: [] });
    const desc = frameDescAt(comp, 0, { refs: true });
    const props = { comp, comps: [], t: 0, playing: false, quality: 1, exportSwitch: false, split: false, route: () => "gpu", boxW: 1, boxH: 1, legacy: null, onRepaint: () => {} } as unknown as MontageViewProps;
    expect(montageGpu(desc, props)).toEqual({ ok: false, reason: "not-ready: view" });
    await import("../plan/planMontage");
    await engineModuleReady();
    await new Promise((r) => setTimeout(r, 0));
    expect(montageGpu(desc, props)).toEqual({ ok: false, reason: "not-ready: off" });
  });

  it.each([
    [{ mblur: true, montage: true, render: true }, "", true],
    [{ mblur: true, montage: true, render: true }, "not-ready: loading", true],
    [{ mblur: true, montage: true, render: true }, "no-device: software-adapter", false],
    [{ mblur: true, montage: true, render: true }, "fallback: webgl2-shader", false],
    [{ mblur: true, montage: false, render: true }, "", false],
    [{ mblur: false, montage: true, render: true }, "", false],
  ])("describes motion blur with switches %j and area reason %j: %s", (switches, reason, on) => {
    expect(montageBlur(switches, reason)).toBe(on);
  });
});
