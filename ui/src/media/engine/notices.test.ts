// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configureActionLog, flushActionLog } from "../../core/actionlog";
import type { ActionEntry } from "../../core/native/shell";
import { currentNotice, dismissNotice } from "../../core/notices/notice";
import * as B from "./bridge";
import { engineContext, engineDiagLine, vendorWord, wireEngineNotices } from "./notices";
import { standIn } from "./standInEngine";

const ON = { features: { gpuEngine: { enabled: true, render: true } }, engineVramMb: 512 };
let sent: ActionEntry[] = [];
let unwire: () => void = () => undefined;

beforeEach(() => {
  vi.useFakeTimers();
  sent = [];
  configureActionLog({ push: (entries) => (sent.push(...entries), Promise.resolve()) });
  unwire = wireEngineNotices();
  dismissNotice();
});
afterEach(() => {
  unwire();
  B.resetEngineForTests();
  vi.useRealTimers();
});

const entries = async () => {
  await flushActionLog();
  return sent.map((e) => [e.name, e.detail, e.ok]);
};

describe("vendor word", () => {
  it.each([
    ["NVIDIA GeForce RTX 4070", "", "nvidia"],
    ["AMD Radeon RX 7600", "", "amd"],
    ["Intel(R) Iris(R) Xe Graphics", "", "intel"],
    ["Apple M2", "", "apple"],
    ["Adreno (TM) 740", "", "qualcomm"],
    ["Mali-G78", "", "arm"],
    ["SwiftShader Device", "", "swiftshader"],
    ["Microsoft Basic Render Driver", "", "microsoft"],
    ["ANGLE (something)", "", "google"],
    ["llvmpipe (LLVM 15.0.6, 256 bits)", "", "other"],
    ["", "", "none"],
    ["Some Card", "Radeon", "amd"],
  ])("%s (report %s) is %s", (name, report, word) => {
    expect(vendorWord(name, report)).toBe(word);
  });
});

describe("notices", () => {
  it("logs the start with the adapter's figures, and a creation failure raises no warning", async () => {
    const s = standIn({});
    await B.ensureEngine(ON, { importPkg: s.importPkg, env: { webgpu: false } });
    expect((await entries())[0]).toEqual(["render.engine", "backend=webgl2 vendor=other tex=16384 buf_mb=1024 f32blend=true f16=false fallbacks=0", true]);
    B.releaseEngine();
    const soft = standIn({ report: { software: true } });
    await B.ensureEngine(ON, { importPkg: soft.importPkg, env: { webgpu: false } });
    expect(currentNotice()).toBeNull();
  });

  it("a loss healed, then exhausted: lost, restore and fallback entries and the exhausted warning", async () => {
    const s = standIn({});
    await B.ensureEngine(ON, { importPkg: s.importPkg, env: { webgpu: false } });
    B.simulateLoss();
    await vi.advanceTimersByTimeAsync(B.HEAL_MS + 10);
    s.made.at(-1)!.knobs.lost = 2;
    B.engineState();
    const names = (await entries()).map((e) => [e[0], e[2]]);
    expect(names).toEqual([["render.engine", true], ["render.lost", false], ["render.engine", true], ["render.restore", true], ["render.fallback", false]]);
    expect(sent.find((e) => e.name === "render.fallback")!.detail).toBe("from=webgl2 to=legacy area=none cause=repeat-loss");
    expect(currentNotice()?.text).toMatch(/^Новый движок рисования выключен до перезапуска/);
  });

  it("an area falling back names the area; pressure rising to 2 warns once", async () => {
    const s = standIn({ mem: 700 * 1048576 });
    await B.ensureEngine(ON, { importPkg: s.importPkg, env: { webgpu: false } });
    for (let i = 0; i < 3; i++) B.injectFault("validation", "canvas");
    expect(currentNotice()?.text).toBe("Холст рисуется прежним способом: видеокарта отказала на новом движке. Работа не потеряна, перезапускать не нужно.");
    dismissNotice();
    B.checkBudget(true);
    expect(currentNotice()).toBeNull();
    B.checkBudget(true);
    expect(currentNotice()?.text).toMatch(/^Не хватает видеопамяти/);
    expect((await entries()).filter((e) => e[0] === "render.pressure")).toEqual([
      ["render.pressure", "level=1 was=0 cause=budget", false],
      ["render.pressure", "level=2 was=1 cause=budget", false],
    ]);
  });

  it("the context fields and the diagnostic line describe the engine", async () => {
    const s = standIn({});
    await B.ensureEngine(ON, { importPkg: s.importPkg, env: { webgpu: false } });
    B.injectFault("shader", "canvas");
    expect(engineContext()).toEqual({ engine_path: 1, engine_fallbacks: 0, engine_recoveries: 0, engine_losses: 0, engine_pressure: 0, engine_max_tex: 16384, engine_vram_mb: 512 });
    expect(engineDiagLine()).toBe(
      "engine: state=ready path=webgl2 adapter=Test GPU maxTex=16384 maxBuf=1024MB f32blend=true f16=false ts=false areas=montage:webgl2,canvas:legacy(webgl2-shader) fallbacks=0 recoveries=0 losses=0 pressure=0 vram=512MB errors=[shader@canvas/webgl2]",
    );
  });
});
