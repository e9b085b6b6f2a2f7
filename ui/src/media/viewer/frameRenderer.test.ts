import { afterEach, describe, expect, it, vi } from "vitest";
import { type EngineBridge, type EngineState, engineModuleReady, engineRequested, frameRendererState, onFrameRenderer, onRepaint, paintFrame, resetFrameRenderer, setEngineLoader } from "./frameRenderer";

const on = (flags: Record<string, boolean>) => ({ features: { gpuEngine: { enabled: true, render: true, ...flags } } });

function standIn(state: EngineState, extra: Partial<EngineBridge> = {}): EngineBridge {
  return { state: () => state, noDeviceReason: () => "no adapter", start: vi.fn(), release: vi.fn(), configure: vi.fn(), blocked: () => null, planCheck: () => null, ...extra };
}

async function loaded(b: EngineBridge) {
  setEngineLoader(() => Promise.resolve(b));
  await engineModuleReady();
}

afterEach(resetFrameRenderer);

describe("frame renderer choice", () => {
  it("with render off draws legacy everywhere and asks nothing of the engine", () => {
    const loader = vi.fn(() => Promise.resolve(standIn("ready")));
    setEngineLoader(loader);
    for (const area of ["montage", "canvas", "feedback"] as const) expect(paintFrame(area, false, { legacy: () => "L", gpu: () => ({ ok: true, element: "G" }) }, on({ montage: true }))).toBe("L");
    expect(loader).not.toHaveBeenCalled();
    expect(engineRequested()).toBe(false);
    const s = frameRendererState();
    expect(Object.values(s).map((r) => [r.want, r.active, r.frames])).toEqual([["legacy", "legacy", 1], ["legacy", "legacy", 1], ["legacy", "legacy", 1]]);
  });

  it("with no bridge module every area falls back, and the load wakes the viewers", async () => {
    setEngineLoader(() => Promise.resolve(null));
    const woke = vi.fn();
    onRepaint(woke);
    expect(paintFrame("montage", true, { legacy: () => "L" }, on({ montage: true }))).toBe("L");
    expect(frameRendererState().montage.reason).toBe("not-ready: loading");
    await engineModuleReady();
    expect(woke).toHaveBeenCalled();
    paintFrame("montage", true, { legacy: () => "L" }, on({ montage: true }));
    expect(frameRendererState().montage).toMatchObject({ want: "gpu", active: "legacy", reason: "not-ready: missing", fallbacks: 2, switches: 1 });
  });

  it("a lost engine falls back with device-lost and draws legacy in the same frame", async () => {
    let state: EngineState = "ready";
    await loaded(standIn("ready", { state: () => state }));
    const drawers = { legacy: () => "L", gpu: () => ({ ok: true, element: "G" }) };
    expect(paintFrame("montage", true, drawers, on({ montage: true }))).toBe("G");
    state = "lost";
    expect(paintFrame("montage", true, drawers, on({ montage: true }))).toBe("L");
    expect(frameRendererState().montage).toMatchObject({ want: "gpu", active: "legacy", reason: "device-lost", frames: 2, fallbacks: 1 });
  });

  it.each([
    ["none", {}, {}, "no-device: no adapter"],
    ["starting", {}, {}, "not-ready: starting"],
    ["ready", { blocked: () => "3 failures" }, {}, "fallback: 3 failures"],
    ["ready", {}, { montage: false }, "unsupported: montage"],
    ["ready", {}, { gpu: () => ({ ok: false }) }, "gpu: no frame"],
    ["ready", {}, { gpu: () => ({ ok: false, reason: "not-ready: view" }) }, "not-ready: view"],
    ["ready", {}, { gpu: () => { throw new Error("boom"); } }, "error: boom"],
    ["ready", { planCheck: () => "fx: glow" }, { gpu: undefined }, "fx: glow"],
    ["ready", {}, { gpu: undefined }, "unsupported: montage"],
  ] as const)("engine %s: reason %s", async (state, extra, tweak, reason) => {
    await loaded(standIn(state, extra as Partial<EngineBridge>));
    const { montage, ...rest } = tweak as { montage?: boolean; gpu?: unknown };
    const drawers = { legacy: () => "L", gpu: () => ({ ok: true, element: "G" }), ...rest } as never;
    expect(paintFrame("montage", true, drawers, on({ montage: montage ?? true }))).toBe("L");
    expect(frameRendererState().montage.reason).toBe(reason);
  });

  it("starts an engine that is off, passes the settings, and releases it when render goes off", async () => {
    const b = standIn("off");
    await loaded(b);
    const settings = on({ montage: true });
    paintFrame("montage", true, { legacy: () => "L" }, settings);
    expect(b.start).toHaveBeenCalledOnce();
    expect(b.configure).toHaveBeenCalledWith(settings);
    paintFrame("montage", false, { legacy: () => "L" }, settings);
    paintFrame("montage", false, { legacy: () => "L" }, settings);
    expect(b.release).toHaveBeenCalledOnce();
  });

  it("tells listeners only about changes", async () => {
    await loaded(standIn("ready"));
    const heard: string[] = [];
    const off = onFrameRenderer((area, r) => heard.push(`${area}:${r.want}/${r.active}`));
    const drawers = { legacy: () => "L", gpu: () => ({ ok: true, element: "G" }) };
    for (let i = 0; i < 3; i++) paintFrame("montage", true, drawers, on({ montage: true }));
    paintFrame("montage", false, drawers, on({}));
    off();
    paintFrame("montage", true, drawers, on({ montage: true }));
    expect(heard).toEqual(["montage:gpu/gpu", "montage:legacy/legacy"]);
    expect(frameRendererState().montage.switches).toBe(3);
  });

  it("a change of the engine's state wakes the viewers once, after the bridge's call, so a paused frame that fell back comes back", async () => {
    let state: EngineState = "ready";
    const changed = new Set<() => void>();
    const tell = () => changed.forEach((l) => l());
    await loaded(standIn("ready", { state: () => state, onChange: (l) => (changed.add(l), () => changed.delete(l)) }));
    const woke = vi.fn();
    onRepaint(woke);
    const drawers = { legacy: () => "L", gpu: () => ({ ok: true, element: "G" }) };
    state = "lost";
    tell();
    expect(paintFrame("montage", true, drawers, on({ montage: true }))).toBe("L");
    // Told within the bridge's own call (as while a viewer draws): nobody is woken before it returns.
    expect(woke).not.toHaveBeenCalled();
    await Promise.resolve();
    expect(woke).toHaveBeenCalledOnce();
    // Nothing plays, so only the wake draws again; a repeated word of the same state wakes nobody.
    state = "loading";
    tell();
    state = "ready";
    tell();
    tell();
    await Promise.resolve();
    expect(woke).toHaveBeenCalledTimes(2);
    expect(paintFrame("montage", true, drawers, on({ montage: true }))).toBe("G");
    // A reset stops listening to the old bridge.
    resetFrameRenderer();
    state = "lost";
    tell();
    await Promise.resolve();
    expect(woke).toHaveBeenCalledTimes(2);
    expect(changed.size).toBe(0);
  });
});
