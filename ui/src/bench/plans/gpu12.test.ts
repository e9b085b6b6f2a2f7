import { beforeEach, describe, expect, it, vi } from "vitest";

const stored: { flags: Record<string, boolean> } = { flags: {} };
const files = new Map<string, string>();
const engine = { state: "loading", backend: "", recoveries: 0, fault: (): void => undefined };

vi.mock("../io", async (real) => ({
  ...(await real<typeof import("../io")>()),
  sleep: async () => undefined,
  writeQuiet: async (name: string, text: string) => void files.set(name, text),
}));
vi.mock("../flags", () => ({
  allOff: () => ({ enabled: false, render: false, canvas: false, montage: false, isolation: false }),
  readFlags: () => ({ ...stored.flags }),
  mergeFlags: async (changes: Record<string, boolean>) => {
    stored.flags = { ...stored.flags, ...changes };
    return { ...stored.flags };
  },
}));
vi.mock("../../core/native/shell", () => ({ machineApi: { gpuChoice: async () => ({ pref: "power" }) } }));
vi.mock("../../media/engine/graphicsProbe", () => ({ probeGraphics: async () => ({ webgl2: true }) }));
vi.mock("../../media/viewer/frameRenderer", () => ({ engineModuleReady: async () => null }));
vi.mock("../../core/store", () => ({ appStore: { getState: () => ({ data: { settings: {} } }) } }));
vi.mock("./heavy", () => ({ runHeavyPoint: async () => ({ kind: "heavy" }) }));
vi.mock("../../media/engine/bridge", () => ({
  engineState: () => ({ state: engine.state, backend: engine.backend, reason: "", report: null, createMs: 0 }),
  engineHealth: () => ({ recoveries: engine.recoveries }),
  ensureEngine: async () => undefined,
  injectFault: () => engine.fault(),
  releaseEngine: () => undefined,
  resetEngineHealth: () => undefined,
}));

const { runGpu12App, GPU12_FILE } = await import("./gpu12");

describe("engine recovery plan", () => {
  beforeEach(() => {
    files.clear();
    stored.flags = { enabled: true, render: true, isolation: true };
  });

  it("ends with every flag off and its waits at their limits when the engine never comes up", async () => {
    engine.state = "missing";
    const report = await runGpu12App("gpu12");
    expect(report.flagsBefore).toEqual({ enabled: true, render: true, isolation: true });
    expect(Object.values(report.flagsAfter as object).every((v) => v === false)).toBe(true);
    expect((report.engine as Record<string, { state: string }>).afterShader!.state).toBe("missing");
    expect(JSON.parse(files.get(GPU12_FILE)!).flagsAfter).toEqual(report.flagsAfter);
  });

  it("puts the flags back off and records the fault when the engine throws on it", async () => {
    engine.state = "ready";
    engine.fault = () => {
      throw new Error("device gone for good");
    };
    const report = await runGpu12App("gpu12");
    expect(report.engineError).toMatch(/device gone for good/);
    expect(Object.values(report.flagsAfter as object).every((v) => v === false)).toBe(true);
    expect((report.engine as Record<string, { state: string }>).up!.state).toBe("ready");
  });
});
