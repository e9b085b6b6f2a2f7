// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configureActionLog, flushActionLog } from "../../core/actionlog";
import { diagLines } from "../../core/diagLines";
import type { ActionEntry } from "../../core/native/shell";
import { currentNotice, dismissNotice } from "../../core/notices/notice";
import * as B from "./bridge";
import { probeGraphics, type GraphicsProbe } from "./graphicsProbe";
import { ENGINE_WORDS, engineContext, engineStatusLine, resetVendorProbeForTests, statusReason, vendorWord, wireEngineNotice } from "./notices";
import { standIn } from "./standInEngine";

vi.mock("./graphicsProbe", () => ({ probeGraphics: vi.fn() }));
const probe = vi.mocked(probeGraphics);
const probed = (vendor: string, renderer: string) =>
  ({ webview: "", cores: 4, gl: { gl2: true, renderer, maxTexture: 0, colorFloat: true }, gpu: { api: true, adapter: true, vendor } }) as GraphicsProbe;

const ON = { features: { gpuEngine: { enabled: true, render: true } }, engineVramMb: 512 };
let sent: ActionEntry[] = [];
let unwire: () => void = () => undefined;

beforeEach(() => {
  vi.useFakeTimers();
  sent = [];
  configureActionLog({ push: (entries) => (sent.push(...entries), Promise.resolve()) });
  resetVendorProbeForTests();
  probe.mockReset();
  probe.mockResolvedValue(probed("", ""));
  unwire = wireEngineNotice();
  dismissNotice();
});
afterEach(() => {
  unwire();
  B.resetEngineForTests();
  vi.useRealTimers();
});

const entries = async () => {
  await vi.advanceTimersByTimeAsync(0);
  await flushActionLog();
  return sent.map((e) => [e.name, e.detail, e.ok]);
};
const start = async (report = {}, env = { webgpu: false }) => {
  const s = standIn({ report });
  await B.ensureEngine(ON, { importPkg: s.importPkg, env });
  return s;
};

describe("vendor word", () => {
  it.each([
    ["ANGLE (NVIDIA, NVIDIA GeForce RTX 4070 Direct3D11)", "nvidia"],
    ["AMD Radeon RX 7600", "amd"],
    ["ATI Technologies Inc.", "amd"],
    ["Intel(R) Iris(R) Xe Graphics", "intel"],
    ["Intel Arc A770", "intel"],
    ["Apple M2", "apple"],
    ["Adreno (TM) 740", "qualcomm"],
    ["Mali-G78", "arm"],
    ["SwiftShader Device", "swiftshader"],
    ["Microsoft Basic Render Driver", "microsoft"],
    ["ANGLE (something)", "google"],
    ["llvmpipe (LLVM 15.0.6, 256 bits)", "other"],
    ["Some Corporation card", "other"],
    ["", "none"],
  ])("%s is %s", (name, word) => {
    expect(vendorWord(name)).toBe(word);
  });

  it("the words entries carry are the engine's and the vendors'", () => {
    const vendors = ["nvidia", "amd", "intel", "apple", "qualcomm", "arm", "swiftshader", "microsoft", "google", "other", "none"];
    for (const word of vendors) expect(ENGINE_WORDS).toContain(word);
    expect(new Set(ENGINE_WORDS).size).toBe(ENGINE_WORDS.length);
  });
});

describe("wiring", () => {
  it("wiring twice answers the same unwire and registers once; after unwiring it wires again", async () => {
    expect(wireEngineNotice()).toBe(unwire);
    await start();
    B.pressure(1, "budget");
    expect((await entries()).filter((e) => e[0] === "render.pressure")).toHaveLength(1);
    expect(diagLines().filter((l) => l.startsWith("engine:"))).toHaveLength(1);

    unwire();
    expect(diagLines().some((l) => l.startsWith("engine:"))).toBe(false);
    sent = [];
    B.pressure(0, "calm");
    expect(await entries()).toEqual([]);

    unwire = wireEngineNotice();
    B.pressure(1, "budget");
    expect((await entries()).map((e) => e[0])).toEqual(["render.pressure"]);
  });
});

describe("the ready entry", () => {
  it("names the adapter's vendor without probing", async () => {
    await start({ name: "NVIDIA GeForce RTX 4070" });
    expect((await entries())[0]).toEqual(["render.engine", "backend=webgl2 vendor=nvidia tex=16384 buf_mb=1024 f32blend=true f16=false fallbacks=0", true]);
    expect(probe).not.toHaveBeenCalled();
  });

  it("an adapter that names no vendor waits for one probe per page load; a failed probe gives none", async () => {
    probe.mockResolvedValue(probed("", "Mesa Intel(R) UHD Graphics 620"));
    await start({ name: "Test GPU" });
    B.releaseEngine();
    // Apart enough that the log does not fold the second into the first.
    await vi.advanceTimersByTimeAsync(2000);
    await start({ name: "" });
    const ready = (await entries()).filter((e) => e[0] === "render.engine").map((e) => String(e[1]).split(" ")[1]);
    expect(ready).toEqual(["vendor=intel", "vendor=intel"]);
    expect(probe).toHaveBeenCalledTimes(1);
    expect(engineStatusLine()).toContain(" adapter=intel ");

    resetVendorProbeForTests();
    probe.mockRejectedValue(new Error("no context"));
    sent = [];
    B.releaseEngine();
    await start({ name: "Test GPU" });
    expect((await entries()).find((e) => e[0] === "render.engine")?.[1]).toContain("vendor=none");
  });
});

describe("notices", () => {
  it("a fallback to webgl2 writes a failed entry and shows the spare-path notice", async () => {
    await start({ backend: "webgpu" }, { webgpu: true });
    for (let i = 0; i < 3; i++) B.injectFault("validation", "canvas");
    expect((await entries()).find((e) => e[0] === "render.fallback")).toEqual([
      "render.fallback", "from=webgpu to=webgl2 area=canvas cause=repeat-validation", false,
    ]);
    expect(currentNotice()?.text).toMatch(/^Видеокарта отказала на основном пути нового движка/);
  });

  it("an area falling back names the area; exhaustion warns, except when creating failed", async () => {
    await start();
    for (let i = 0; i < 3; i++) B.injectFault("validation", "canvas");
    expect(currentNotice()?.text).toBe("Холст рисуется прежним способом: видеокарта отказала на новом движке. Работа не потеряна, перезапускать не нужно.");
    dismissNotice();
    B.releaseEngine();
    B.resetEngineForTests();
    await start({ software: true });
    expect(B.engineState().state).toBe("none");
    expect(currentNotice()).toBeNull();
  });

  it("a loss healed, then lost for good: lost, restore and fallback entries and the exhausted warning", async () => {
    const s = await start();
    B.simulateLoss();
    await vi.advanceTimersByTimeAsync(B.HEAL_MS + 10);
    s.made.at(-1)!.knobs.lost = 2;
    B.engineState();
    const names = (await entries()).map((e) => [e[0], e[2]]);
    expect(names).toEqual([["render.engine", true], ["render.lost", false], ["render.engine", true], ["render.restore", true], ["render.fallback", false]]);
    expect(sent.find((e) => e.name === "render.fallback")!.detail).toBe("from=webgl2 to=legacy area=none cause=repeat-loss");
    expect(currentNotice()?.text).toMatch(/^Новый движок рисования выключен до перезапуска/);
  });

  it("pressure rising to 2 warns once; a drop to 0 is a successful entry", async () => {
    await start();
    B.pressure(1, "budget");
    expect(currentNotice()).toBeNull();
    B.pressure(2, "budget");
    expect(currentNotice()?.text).toMatch(/^Не хватает видеопамяти/);
    dismissNotice();
    B.pressure(2, "budget");
    expect(currentNotice()).toBeNull();
    B.pressure(0, "calm");
    expect((await entries()).filter((e) => e[0] === "render.pressure")).toEqual([
      ["render.pressure", "level=1 was=0 cause=budget", false],
      ["render.pressure", "level=2 was=1 cause=budget", false],
      ["render.pressure", "level=2 was=2 cause=budget", false],
      ["render.pressure", "level=0 was=2 cause=calm", true],
    ]);
  });
});

describe("diagnostics", () => {
  it("the context fields and the status line describe the engine, in the line's order", async () => {
    const s = standIn({ mem: 300 * 1048576 });
    await B.ensureEngine(ON, { importPkg: s.importPkg, env: { webgpu: false } });
    B.injectFault("shader", "canvas");
    expect(engineContext()).toEqual({ engine_path: 1, engine_fallbacks: 0, engine_recoveries: 0, engine_losses: 0, engine_pressure: 0, engine_max_tex: 16384, engine_vram_mb: 300 });
    expect(engineStatusLine()).toBe(
      "engine: state=ready path=webgl2 adapter=Test GPU maxTex=16384 maxBuf=1024MB f32blend=1 f16=0 ts=0 " +
        "areas=montage:legacy(not-drawn),canvas:legacy(webgl2-shader),feedback:legacy(not-drawn) " +
        "fallbacks=0 recoveries=0 losses=0 pressure=0 vram=300MB errors=[shader@canvas/webgl2]",
    );
  });

  it.each([
    ["webgl2-shader", "webgl2-shader"],
    ["draw failed: GL_INVALID / 0x502 (texture)", "draw_failed:_GL_INVALID_0x502_texture_"],
    ["x".repeat(50), "x".repeat(40)],
  ])("the reason %j prints as %j", (reason, shown) => {
    expect(statusReason(reason)).toBe(shown);
  });

  it("without an engine: legacy paths with their reasons cut and cleaned, no memory, ? for missing parts", () => {
    B.fault("internal", "", "");
    const line = engineStatusLine();
    expect(line).toMatch(/^engine: state=off path=legacy adapter=- maxTex=0 maxBuf=0MB f32blend=0 f16=0 ts=0 areas=montage:legacy\(engine-off\),/);
    expect(line).not.toContain("vram=");
    expect(line).toMatch(/errors=\[(internal@\?\/\?)?\]$/);
    expect(engineContext().engine_vram_mb).toBe(0);
  });
});
