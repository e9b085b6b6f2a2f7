import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  biggestAdapter,
  noticeDue,
  normaliseAdapterName,
  pageAdapter,
  startAdapterNotice,
} from "./adapterNotice";
import { readGpuChoice, type GpuAdapter, type GpuChoice } from "../../core/gpuChoice";

const adapter = (name: string, vram_mb: number): GpuAdapter => ({ name, vram_mb, vendor: 0, software: false });
const INTEL = adapter("Intel(R) UHD Graphics 620", 128);
const NVIDIA = adapter("NVIDIA GeForce RTX 3050 Laptop GPU", 4096);
const RENDERER_INTEL = "ANGLE (Intel, Intel(R) UHD Graphics 620 Direct3D11 vs_5_0 ps_5_0, D3D11)";
const RENDERER_NVIDIA = "ANGLE (NVIDIA, NVIDIA GeForce RTX 3050 Laptop GPU Direct3D11 vs_5_0 ps_5_0, D3D11)";
const TWO: GpuChoice = { pref: "power", choice: true, warned_for: null, adapters: [INTEL, NVIDIA] };

describe("adapter matching", () => {
  it.each([
    ["Intel(R) UHD Graphics 620", "intel r uhd graphics 620"],
    ["  --NVIDIA   GeForce_RTX™ 3050!! ", "nvidia geforce rtx 3050"],
    ["Radeon™", "radeon"],
    ["™®", ""],
  ])("normalises %j to %j", (raw, want) => {
    expect(normaliseAdapterName(raw)).toBe(want);
  });

  it("picks the longest contained name and ignores names that normalise to nothing", () => {
    const short = adapter("AMD Radeon", 512);
    const long = adapter("AMD Radeon RX 6600", 8192);
    const blank = adapter("™", 1);
    expect(pageAdapter("ANGLE (AMD, AMD Radeon RX 6600 Direct3D11)", [blank, short, long])).toBe(long);
    expect(pageAdapter("AMD Radeon(TM) Graphics", [short, long, blank])).toBe(short);
    expect(pageAdapter(RENDERER_INTEL, [NVIDIA])).toBeNull();
    expect(pageAdapter("", [INTEL])).toBeNull();
  });

  it("takes the adapter with the most memory, the first of equals", () => {
    const twin = adapter("Twin", 4096);
    expect(biggestAdapter([INTEL, NVIDIA, twin])).toBe(NVIDIA);
    expect(biggestAdapter([])).toBeNull();
  });
});

describe("noticeDue", () => {
  it.each<[string, string, Partial<GpuChoice>, boolean]>([
    ["page on the integrated adapter", RENDERER_INTEL, {}, true],
    ["page already on the big adapter", RENDERER_NVIDIA, {}, false],
    ["nothing to choose", RENDERER_INTEL, { choice: false }, false],
    ["preference to save power", RENDERER_INTEL, { pref: "save" }, false],
    ["system decides", RENDERER_INTEL, { pref: "system" }, false],
    ["already warned for this renderer", RENDERER_INTEL, { warned_for: RENDERER_INTEL }, false],
    ["warned for another renderer", RENDERER_INTEL, { warned_for: RENDERER_NVIDIA }, true],
    ["renderer names no known adapter", "llvmpipe (LLVM 15.0.6, 256 bits)", {}, false],
    ["no WebGL", "", {}, false],
  ])("%s", (_, renderer, change, due) => {
    expect(noticeDue(renderer, { ...TWO, ...change }) !== null).toBe(due);
  });

  it("reads an odd native answer as nothing to choose", () => {
    expect(readGpuChoice(null).choice).toBe(false);
    const read = readGpuChoice({ pref: "SAVE", choice: true, warned_for: 3, adapters: [{ name: "A", vram_mb: "x" }, 5] });
    expect(read).toEqual({ pref: "power", choice: true, warned_for: null, adapters: [{ name: "A", vram_mb: 0, vendor: 0, software: false }] });
  });
});

describe("startAdapterNotice", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const setup = (gpuChoice: () => Promise<unknown>, renderer = RENDERER_INTEL) => {
    const deps = {
      webglRenderer: vi.fn(() => renderer),
      gpuChoice: vi.fn(gpuChoice),
      notify: vi.fn(),
      noteWarned: vi.fn(() => Promise.reject(new Error("нет папки настроек"))),
      openSettings: vi.fn(),
    };
    return { deps, cancel: startAdapterNotice(deps) };
  };

  it("after 1.5 s shows the notice once, notes the renderer and offers the settings", async () => {
    const { deps } = setup(() => Promise.resolve(TWO));
    await vi.advanceTimersByTimeAsync(1499);
    expect(deps.webglRenderer).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.notify).toHaveBeenCalledTimes(1);
    const [text, kind, action] = deps.notify.mock.calls[0]!;
    expect(kind).toBe("warn");
    expect(text).toContain("Intel(R) UHD Graphics 620");
    expect(text).toContain("NVIDIA GeForce RTX 3050 Laptop GPU");
    expect(action.label).toBe("Открыть настройки");
    expect(deps.noteWarned).toHaveBeenCalledWith(RENDERER_INTEL);
    action.run();
    expect(deps.openSettings).toHaveBeenCalledWith("app");
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ["a failed gpu_choice", () => Promise.reject(new Error("no command")), RENDERER_INTEL],
    ["a renderer already warned for", () => Promise.resolve({ ...TWO, warned_for: RENDERER_INTEL }), RENDERER_INTEL],
    ["no WebGL", () => Promise.resolve(TWO), ""],
  ])("gives no notice after %s", async (_, answer, renderer) => {
    const { deps } = setup(answer, renderer);
    await vi.advanceTimersByTimeAsync(1500);
    expect(deps.notify).not.toHaveBeenCalled();
    expect(deps.noteWarned).not.toHaveBeenCalled();
    if (renderer === "") expect(deps.gpuChoice).not.toHaveBeenCalled();
  });

  it("does nothing once called off, before the timer or while the answer is on its way", async () => {
    const early = setup(() => Promise.resolve(TWO));
    early.cancel();
    await vi.advanceTimersByTimeAsync(2000);
    expect(early.deps.webglRenderer).not.toHaveBeenCalled();

    let answer: (v: unknown) => void = () => undefined;
    const late = setup(() => new Promise((r) => (answer = r)));
    await vi.advanceTimersByTimeAsync(1500);
    late.cancel();
    answer(TWO);
    await vi.advanceTimersByTimeAsync(0);
    expect(late.deps.notify).not.toHaveBeenCalled();
  });
});
