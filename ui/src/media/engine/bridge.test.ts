// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as B from "./bridge";
import { standIn, type Knobs } from "./standInEngine";

const ON = { features: { gpuEngine: { enabled: true, render: true } } };
const MIB = 1048576;

const events: B.EngineEvent[] = [];
beforeEach(() => {
  vi.useFakeTimers();
  events.length = 0;
  B.onEngineEvent((e) => events.push(e));
});
afterEach(() => {
  B.resetEngineForTests();
  vi.useRealTimers();
});

const types = () => events.map((e) => e.type);

describe("ladder", () => {
  it.each([
    [{ webgpu: true }, null, 0, ["webgpu", "webgl2"]],
    [{ webgpu: false }, null, 0, ["webgl2"]],
    [{ webgpu: true }, "webgl2", 0, ["webgl2"]],
    [{ webgpu: true }, "webgpu", 1, ["webgl2"]],
    [{ webgpu: true }, null, 2, []],
  ] as const)("env %j preference %s step %i gives %j", (env, prefer, step, want) => {
    expect(B.ladderOf(env, prefer, step)).toEqual(want);
  });
  it("an explicit preference alone is the whole order", () => {
    expect(B.backendOrder({ webgpu: false })).toEqual(["webgl2"]);
  });
});

describe("start", () => {
  it("stays off with flag-off and never loads while the render switch is off", async () => {
    const s = standIn({});
    const imp = vi.fn(s.importPkg);
    const st = await B.ensureEngine({ features: { gpuEngine: { enabled: true, render: false } } }, { importPkg: imp });
    expect(st).toMatchObject({ state: "off", reason: "flag-off" });
    expect(imp).not.toHaveBeenCalled();
  });

  it.each([
    ["a missing module", () => Promise.resolve(null), "no-pkg"],
    ["a failing import", () => Promise.reject(new Error("404")), "load-failed: 404"],
  ])("%s gives state none", async (_n, importPkg, reason) => {
    expect(await B.ensureEngine(ON, { importPkg: importPkg as never, env: { webgpu: false } })).toMatchObject({ state: "none", reason });
  });

  it("loads once and shares a start under way", async () => {
    const s = standIn({});
    const imp = vi.fn(s.importPkg);
    const a = B.ensureEngine(ON, { importPkg: imp, env: { webgpu: false } });
    const b = B.ensureEngine(ON, { importPkg: imp, env: { webgpu: false } });
    expect(a).toBe(b);
    expect(await a).toMatchObject({ state: "ready", backend: "webgl2", reason: "" });
    expect(imp).toHaveBeenCalledTimes(1);
    expect(types()).toEqual(["ready"]);
  });

  it("a software adapter is refused on every backend: none with both refusals and no engine", async () => {
    const s = standIn({ report: { software: true } });
    const st = await B.ensureEngine(ON, { importPkg: s.importPkg, env: { webgpu: true } });
    expect(st.state).toBe("none");
    expect(st.reason).toBe("webgpu: software-adapter; webgl2: software-adapter");
    expect(s.made.every((e) => e.freed)).toBe(true);
    expect(B.engineHandle()).toBeNull();
    expect(events.at(-1)).toMatchObject({ type: "exhausted", cause: "create" });
  });

  it.each([
    [{ rgba16fRenderable: false }, "webgl2: no-ext-color-buffer-float"],
    [{ maxTexture2d: 2048 }, "webgl2: max-texture-2048"],
  ])("adapter %j is refused with %s", async (report, reason) => {
    const s = standIn({ report });
    expect(await B.ensureEngine(ON, { importPkg: s.importPkg, env: { webgpu: false } })).toMatchObject({ state: "none", reason });
  });

  it("a later backend that works gives ready with the earlier refusals; allowing software lets it through", async () => {
    const s = standIn({});
    (s.mod.create_engine as ReturnType<typeof vi.fn>).mockImplementationOnce(() => Promise.reject(new Error("no adapter")));
    const st = await B.ensureEngine(ON, { importPkg: s.importPkg, env: { webgpu: true } });
    expect(st).toMatchObject({ state: "ready", backend: "webgl2", reason: "fallback: webgpu: no adapter" });
    B.releaseEngine();
    B.allowSoftwareAdapter();
    const soft = standIn({ report: { software: true } });
    expect(await B.ensureEngine(ON, { importPkg: soft.importPkg, env: { webgpu: true } })).toMatchObject({ state: "ready", backend: "webgl2" });
  });

  it("an explicit webgpu preference where there is none ends in none with its refusal", async () => {
    const s = standIn({});
    (s.mod.create_engine as ReturnType<typeof vi.fn>).mockImplementation((_c, b: string) => Promise.reject(new Error(`${b} unavailable`)));
    expect(await B.ensureEngine(ON, { importPkg: s.importPkg, env: { webgpu: false }, prefer: "webgpu" })).toMatchObject({ state: "none", reason: "webgpu: webgpu unavailable" });
  });
});

async function ready(knobs: Knobs, webgpu = false, s = standIn(knobs)) {
  await B.ensureEngine({ ...ON, engineVramMb: 512 }, { importPkg: s.importPkg, env: { webgpu } });
  return s;
}

describe("faults", () => {
  it("two losses within 60 s exhaust a ladder of one backend, after one heal", async () => {
    const s = await ready({});
    B.simulateLoss();
    expect(B.engineState().state).toBe("lost");
    await vi.advanceTimersByTimeAsync(B.HEAL_MS + 10);
    expect(B.engineState().state).toBe("ready");
    expect(events.find((e) => e.type === "restored")).toMatchObject({ heal: true, backend: "webgl2", from: "webgl2" });
    expect(B.engineHealth().recoveries).toBe(1);
    vi.advanceTimersByTime(20000);
    s.made.at(-1)!.knobs.lost = 2;
    B.engineState();
    const st = B.engineState();
    expect(st).toMatchObject({ state: "none", reason: "exhausted: webgl2-repeat-loss" });
    expect(types().slice(-2)).toEqual(["fallback", "exhausted"]);
    expect(B.engineHealth().losses).toBe(2);
  });

  it("two losses within 60 s on WebGPU move to WebGL2; two more exhaust it", async () => {
    const s = await ready({}, true);
    const lose = async () => {
      s.made.at(-1)!.knobs.lost = 2;
      B.engineState();
      await vi.advanceTimersByTimeAsync(B.HEAL_MS + 10);
    };
    await lose();
    await lose();
    expect(B.engineState()).toMatchObject({ state: "ready", backend: "webgl2" });
    expect(events.find((e) => e.type === "fallback")).toMatchObject({ from: "webgpu", to: "webgl2", cause: "repeat-loss" });
    await lose();
    await lose();
    expect(B.engineState()).toMatchObject({ state: "none", reason: "exhausted: webgl2-repeat-loss" });
  });

  it("a loss more than 60 s after the last one only heals", async () => {
    const s = await ready({});
    B.simulateLoss();
    await vi.advanceTimersByTimeAsync(B.HEAL_MS + 10);
    vi.advanceTimersByTime(B.WINDOW_MS + 1);
    s.made.at(-1)!.knobs.lost = 1;
    expect(B.engineState()).toMatchObject({ state: "lost", reason: "destroyed" });
    await vi.advanceTimersByTimeAsync(B.HEAL_MS + 10);
    expect(B.engineState().state).toBe("ready");
  });

  it("three validation errors within 5 s on the canvas block only the canvas when no backend is left", async () => {
    await ready({});
    B.injectFault("validation", "canvas");
    B.injectFault("validation", "canvas");
    expect(B.engineAreaBlock("canvas")).toBe("");
    B.injectFault("validation", "canvas");
    expect(B.engineAreaBlock("canvas")).toBe("webgl2-repeat-validation");
    expect(B.engineAreaBlock("montage")).toBe("");
    expect(B.engineState().state).toBe("ready");
    expect(events.at(-1)).toMatchObject({ type: "fallback", to: "legacy", area: "canvas" });
  });

  it("validation errors spread wider than 5 s do nothing", async () => {
    await ready({});
    for (let i = 0; i < 4; i++) {
      B.injectFault("validation", "canvas");
      vi.advanceTimersByTime(B.STRIKE_MS / 2 + 1);
    }
    expect(B.engineAreaBlock("canvas")).toBe("");
  });

  it.each([
    ["shader", "canvas", "blocks", "webgl2-shader"],
    ["pipeline", "none", "exhausts", "webgl2-pipeline"],
    ["internal", "montage", "blocks", "webgl2-internal"],
  ] as const)("%s on %s %s at once", async (kind, area, what, block) => {
    await ready({});
    B.injectFault(kind, area);
    if (what === "blocks") expect(B.engineAreaBlock(area)).toBe(block);
    else expect(B.engineState().reason).toBe(`exhausted: ${block}`);
  });

  it("the most severe error kind of a poll wins, with its first message", async () => {
    const s = await ready({});
    s.made[0]!.knobs.errors = [{ k: 1, m: "v" }, { k: 4, m: "bad glsl" }, { k: 3, m: "i" }];
    B.engineState();
    expect(B.engineHealth().faults.at(-1)).toMatchObject({ kind: "shader", msg: "bad glsl" });
  });

  it("out of memory once sets pressure 2; twice within 60 s falls back", async () => {
    await ready({});
    B.injectFault("oom", "montage");
    expect(B.enginePressure()).toBe(2);
    expect(B.engineState().state).toBe("ready");
    B.injectFault("oom", "montage");
    expect(B.engineState().reason).toBe("exhausted: webgl2-repeat-oom");
  });

  it("keeps only the last 8 faults with messages cut to 200 characters", async () => {
    const s = await ready({});
    for (let i = 0; i < 10; i++) {
      s.made[0]!.knobs.errors = [{ k: 1, m: `${i}`.padEnd(300, "x") }];
      B.engineState();
      vi.advanceTimersByTime(B.STRIKE_MS + 1);
    }
    const f = B.engineHealth().faults;
    expect(f).toHaveLength(8);
    expect(f[0]!.msg.startsWith("2")).toBe(true);
    expect(f[0]!.msg).toHaveLength(200);
  });
});

describe("budget", () => {
  it("512 MiB budget with 700 MiB in use: pressure 1, a second overrun within 10 s pressure 2, calm after 10 s below half", async () => {
    const s = await ready({ mem: 700 * MIB });
    const e = s.made[0]!;
    expect(B.engineBudget()).toBe(512 * MIB);
    const epoch = B.engineEpoch();
    B.checkBudget(true);
    expect(B.enginePressure()).toBe(1);
    expect(B.engineEpoch()).toBeGreaterThan(epoch);
    vi.advanceTimersByTime(5000);
    B.checkBudget(true);
    expect(B.enginePressure()).toBe(2);
    expect(e.purged).toBe(1);
    e.knobs.mem = 100 * MIB;
    B.checkBudget(true);
    vi.advanceTimersByTime(B.CALM_MS - 100);
    B.checkBudget(true);
    expect(B.enginePressure()).toBe(2);
    vi.advanceTimersByTime(200);
    B.checkBudget(true);
    expect(B.enginePressure()).toBe(0);
    expect(events.filter((x) => x.type === "pressure").map((x) => (x as { cause: string }).cause)).toEqual(["budget", "budget", "calm"]);
  });

  it("an overrun more than 10 s after the last one is pressure 1 again, and unforced checks run every 30th call", async () => {
    await ready({ mem: 700 * MIB });
    for (let i = 0; i < B.BUDGET_EVERY - 1; i++) B.checkBudget();
    expect(B.enginePressure()).toBe(0);
    B.checkBudget();
    expect(B.enginePressure()).toBe(1);
    vi.advanceTimersByTime(B.CALM_MS + 1);
    B.checkBudget(true);
    expect(events.filter((x) => x.type === "pressure").at(-1)).toMatchObject({ level: 1, was: 1 });
  });

  it.each([[null, 1024], [0, 1024], [-5, 1024], [256, 256]])("engineVramMb %s gives %i MiB", (mb, want) => {
    expect(B.engineBudget({ engineVramMb: mb })).toBe(want * MIB);
  });
});

describe("operations when not ready", () => {
  it("answer null, false or not-ready and never throw", () => {
    expect(B.engineDraw(new Uint8Array(0), [])).toEqual({ ok: false, reason: "not-ready: off" });
    expect(B.engineSource(1, {} as never)).toBeNull();
    expect(B.engineSourceRgba(1, 1, 1, new Uint8Array(4))).toBe(false);
    expect(B.engineSourceRead(1)).toBeNull();
    expect(B.engineKeep([1])).toBe(false);
    expect(B.engineSourceHas(1)).toBe(false);
    expect(B.engineMirrorApply({ ops: [], vals: [] })).toBeNull();
    expect(B.engineMirrorInfo()).toBeNull();
    expect(B.engineMem()).toBeNull();
    expect(B.engineFxCaps()).toBeNull();
  });

  it("an engine that throws is swallowed into the same answers", async () => {
    const s = await ready({});
    const e = s.made[0]!;
    e.src_rgba = () => {
      throw new Error("gl");
    };
    e.comp_present = () => {
      throw new Error("draw failed");
    };
    expect(B.engineSourceRgba(1, 1, 1, new Uint8Array(4))).toBe(false);
    expect(B.engineDraw({ meta: new Uint32Array(0), uni: new Float32Array(0), tables: new Float32Array(0), images: new Uint8Array(0) })).toMatchObject({ ok: false, reason: "error: draw failed" });
  });

  it("a frame the engine refuses answers its message and counts as a validation strike", async () => {
    const s = await ready({});
    const e = s.made[0]!;
    e.comp_present = () => {
      e.knobs.errors = [{ k: 1, m: "кадр 0×4" }];
      return -1;
    };
    const parts = { meta: Uint32Array.of(4, 0, 4), uni: new Float32Array(0), tables: new Float32Array(0), images: new Uint8Array(0) };
    expect(B.engineDraw(parts)).toEqual({ ok: false, reason: "error: кадр 0×4" });
    expect(B.engineHealth().strikes).toHaveLength(1);
    expect(B.engineDraw(Uint8Array.of(1, 2, 3))).toEqual({ ok: false, reason: "error: не пачка QNCF1" });
  });

  it("release frees the engine, keeps no sources and returns to off", async () => {
    const s = await ready({});
    B.releaseEngine();
    expect(s.made[0]!.freed).toBe(true);
    expect(s.made[0]!.src_keep).toHaveBeenCalled();
    expect(B.engineState()).toMatchObject({ state: "off", backend: "" });
  });
});
