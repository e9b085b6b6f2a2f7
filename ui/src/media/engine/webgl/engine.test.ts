import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { clearColor, q16 } from "./compositor";
import { create_engine } from "./engine";
import { fragmentSource, toEs300 } from "./glsl";
import { planesNeed, planesOf } from "./yuv";

vi.mock("../../../core/native/shell", () => ({ machineApi: { gpuChoice: () => Promise.resolve({ adapters: [] }) } }));

// WebGL stops at the context: every call is accepted and draws nothing, so
// what is tested is the engine's own reading, routing and error answers.
function fakeGl() {
  const calls: string[] = [];
  const constants = new Map<string, number>();
  const target: Record<string, unknown> = {
    NO_ERROR: 0,
    INVALID_INDEX: 0xffffffff,
    getError: () => 0,
    isContextLost: () => false,
    getParameter: () => 8192,
    getExtension: (name: string) => (name === "WEBGL_lose_context" ? { loseContext: () => undefined } : {}),
    getShaderParameter: () => true,
    getProgramParameter: () => true,
    getUniformBlockIndex: () => 0,
    getUniformLocation: () => ({}),
  };
  const gl = new Proxy(target, {
    get(t, prop: string) {
      if (prop in t) return t[prop];
      if (/^[A-Z0-9_]+$/.test(prop)) return constants.get(prop) ?? constants.set(prop, constants.size + 1).get(prop);
      return (...args: unknown[]) => {
        calls.push(prop);
        void args;
        return prop.startsWith("create") ? {} : undefined;
      };
    },
  });
  return { gl, calls };
}

async function engine() {
  const { gl, calls } = fakeGl();
  const canvas = { width: 16, height: 16, getContext: () => gl } as unknown as HTMLCanvasElement;
  return { e: await create_engine(canvas, "webgl2"), calls };
}

type Pass = Partial<{ kind: number; inSlot: number; aux: number; out: number; img: number; handle: number; outW: number; outH: number }>;
function frame(segs: { kind: number; w?: number; h?: number; out?: number; passes?: Pass[] }[]) {
  const meta = [4, 4, 4, 2, 0, 1, 0, 0, 0, 255, segs.length];
  let n = 0;
  for (const s of segs) {
    meta.push(s.kind, s.w ?? 0, s.h ?? 0, 0, 0, 0, 0, s.out ?? 0, (s.passes ?? []).length);
    for (const p of s.passes ?? []) {
      meta.push(p.kind ?? 20, 0, 0, 0, p.inSlot ?? 0, p.aux ?? 0, p.out ?? 0, p.outW ?? 0, p.outH ?? 0, p.img ?? 0, p.handle ?? 0);
      n++;
    }
  }
  return [Uint32Array.from(meta), new Float32Array(44 * n), new Float32Array(0), new Uint8Array(0)] as const;
}

const KEPT = 0x40000000;
const EFFECT_KINDS = [1, 2, 3, 4, 5, 6, 7, 8, 21, 27, 28, 29, 30, 31, 33, 34, 36];

describe("engine frame walk", () => {
  it.each([
    ["no segments", [], null],
    ["kind 35", [{ kind: 0, passes: [{ kind: 35 }] }], "отрезок 0: неизвестный род эффекта 35"],
    ["a colour kind and the effect kinds", [{ kind: 0, passes: [{ kind: 3 }, { kind: 21 }, { kind: 27 }, { kind: 33 }, { kind: 36 }] }], null],
    ["a compute blur", [{ kind: 0, passes: [{ kind: 20 }, { kind: 40 }, { kind: 41 }] }], "отрезок 0: вычислительный вариант размытия на устройстве без вычислительных шейдеров"],
    ["kind 41 alone", [{ kind: 0, passes: [{ kind: 41 }] }], "отрезок 0: вычислительные шейдеры недоступны на этом устройстве"],
    ["an empty input slot", [{ kind: 0, passes: [{ kind: 20, inSlot: 3 }] }], "отрезок 0: род 20: вход из пустого слота 3"],
    ["an empty aux slot", [{ kind: 0, passes: [{ kind: 25, aux: 4 }] }], "отрезок 0: род 25: второй вход из пустого слота 4"],
    ["an empty img slot", [{ kind: 0, passes: [{ kind: 25, img: 5 }] }], "отрезок 0: род 25: третий вход из пустого слота 5"],
    ["a missing handle", [{ kind: 0, passes: [{ kind: 37, handle: 77 }] }], "отрезок 0: род 37: нет текстуры по ручке 77"],
    ["a chain slot read by the next chain", [{ kind: 0, passes: [{ kind: 20, out: 2 }] }, { kind: 0, passes: [{ kind: 20, inSlot: 2 }] }], "отрезок 1: род 20: вход из пустого слота 2"],
    ["a kept slot read by the next chain", [{ kind: 0, passes: [{ kind: 20, out: KEPT }] }, { kind: 0, passes: [{ kind: 20, inSlot: KEPT }] }], null],
    ["a popped group read by handle, then freed", [{ kind: 1, w: 4, h: 4 }, { kind: 0, passes: [{ kind: 20 }] }, { kind: 2, out: 7 }, { kind: 0, passes: [{ kind: 37, handle: 7 }] }, { kind: 4, out: 7 }, { kind: 0, passes: [{ kind: 37, handle: 7 }] }], "отрезок 5: род 37: нет текстуры по ручке 7"],
    ["pop first", [{ kind: 2 }], "отрезок 0: POP без PUSH"],
    ["two pushes and one pop", [{ kind: 1, w: 2, h: 2 }, { kind: 1, w: 2, h: 2 }, { kind: 2 }], "кадр: 1 незакрытых PUSH"],
  ] as const)("%s", async (_name, segs, error) => {
    const { e } = await engine();
    const ms = e.comp_present(...frame(segs as never));
    const errors = JSON.parse(e.take_errors()) as { k: number; m: string }[];
    if (error === null) {
      expect(errors).toEqual([]);
      expect(ms).toBeGreaterThanOrEqual(0);
    } else {
      expect(ms).toBe(-1);
      expect(errors).toEqual([{ k: 1, m: error }]);
    }
  });

  it("keeps what it was drawing when a frame is refused, and counts its sources", async () => {
    const { e } = await engine();
    expect(e.src_rgba(5, 2, 2, new Uint8Array(15))).toBe(false);
    expect(JSON.parse(e.take_errors())).toEqual([{ k: 1, m: "источник 5: 15 байт на 2×2" }]);
    expect(e.src_rgba(5, 2, 2, new Uint8Array(16 + 100))).toBe(true);
    expect([e.src_has(5), e.src_count()]).toEqual([true, 1]);
    expect(Array.from(e.mem_stats())).toEqual([16, 1, 0, 0]);
    e.src_keep(new Uint32Array(0));
    expect(e.src_count()).toBe(0);
    e.free();
    expect(e.lost_reason()).toBe(1);
    expect(e.comp_present(...frame([]))).toBe(-1);
  });

  it("never throws out of comp_present or mirror_apply on random input", async () => {
    const { e } = await engine();
    const word = fc.oneof(fc.integer({ min: 0, max: 50 }), fc.constantFrom(KEPT, KEPT + 1, 16384, 16385, 0xffffffff));
    fc.assert(
      fc.property(fc.array(word, { maxLength: 120 }), fc.nat({ max: 300 }), fc.nat({ max: 70 }), fc.nat({ max: 64 }), fc.boolean(), (tail, nu, nt, ni, header) => {
        const meta = Uint32Array.from(header ? [4, 4, 4, 2, 0, 1, 0, 0, 0, 255, ...tail] : tail);
        const ms = e.comp_present(meta, new Float32Array(nu), new Float32Array(nt), new Uint8Array(ni));
        expect(Number.isFinite(ms)).toBe(true);
        const r = e.mirror_apply(Uint32Array.from(tail), new Float64Array(nu % 40));
        expect(r.length).toBe(2);
        e.take_errors();
      }),
      { interruptAfterTimeLimit: 3000, numRuns: 3000 },
    );
  });
});

describe("effect runs and probes", () => {
  it("run a frame's passes over a given picture, refusing a picture short of its size or a frame with layers", async () => {
    const { e } = await engine();
    const [meta, uni, tables, images] = frame([{ kind: 0, passes: [{ kind: 21 }, { kind: 1 }] }]);
    expect(e.fx_run(2, 2, new Uint8Array(16), meta, uni, tables, images)).toBeGreaterThanOrEqual(0);
    expect([JSON.parse(e.take_errors()), e.fx_time() >= 0]).toEqual([[], true]);
    expect(e.fx_run(2, 2, new Uint8Array(15), meta, uni, tables, images)).toBe(-1);
    expect(JSON.parse(e.take_errors())).toEqual([{ k: 1, m: "эффект: 15 байт на 2×2" }]);
    expect(e.fx_run(2, 2, new Uint8Array(16), ...frame([{ kind: 1, w: 2, h: 2 }, { kind: 2 }]))).toBe(-1);
    expect(JSON.parse(e.take_errors())).toEqual([{ k: 1, m: "эффект: в кадре есть слои, а не только проходы" }]);
  });

  it("composite without presenting, and answer the probes", async () => {
    const { e } = await engine();
    expect(e.fx_composite(...frame([{ kind: 0, passes: [{ kind: 20 }] }]))).toBeGreaterThanOrEqual(0);
    expect(JSON.parse(e.present_probe(10, 20, 30, 255))).toMatchObject({ ok: true, backend: "webgl2", w: 16, h: 16, format: "rgba8" });
    expect(e.read_probe(2, 3, 1, 2, 3, 4).length).toBe(24);
    expect(e.read_probe(0, 3, 1, 2, 3, 4).length).toBe(0);
    e.free();
    expect(JSON.parse(e.present_probe(0, 0, 0, 0))).toEqual({ ok: false, reason: "lost" });
  });
});

describe("colour values", () => {
  it.each([
    [1 / 3, 0.333251953125],
    [0.1, 0.0999755859375],
    [65504, 65504],
    [1, 1],
    [0, 0],
  ])("q16 of %f is %f", (v, want) => {
    expect(q16(v)).toBe(want);
  });

  it("clear colours follow the working precision", () => {
    const a = Math.fround(128 / 255);
    expect(clearColor([255, 255, 255, 128], 2)).toEqual([1, 1, 1, a]);
    expect(clearColor([255, 255, 255, 128], 0)).toEqual([0.501953125, 0.501953125, 0.501953125, 0.501953125]);
    expect(clearColor([255, 255, 255, 128], 1)).toEqual([a, a, a, a]);
    expect(clearColor([300, 0, 0, 255], 2)[0]).toBeCloseTo(1.17647, 4);
    expect(clearColor([300, 0, 0, 255], 1)).toEqual([1, 0, 0, 1]);
  });
});

describe("shader texts", () => {
  it("carry no Vulkan-only binding or stage words once rewritten", () => {
    for (const kind of [...EFFECT_KINDS, 20, 22, 23, 24, 25, 26, 32, 37, 38, 39, 43, 44, 45]) {
      const src = fragmentSource(kind)!;
      expect(src.startsWith("#version 300 es")).toBe(true);
      expect(src).not.toMatch(/\bset\s*=|texture2D|gl_VertexIndex|#extension|#version 450/);
    }
    // A colour kind reads one pixel through the core entry; the family kinds go through emit.
    expect(fragmentSource(1)).toMatch(/write_code\(fx\(read_code\(p\), p\)\)/);
    expect(fragmentSource(33)).toMatch(/emit\(fx2\(/);
    for (const kind of [0, 9, 35, 40, 41, 42, 46]) expect(fragmentSource(kind)).toBeNull();
    expect(toEs300("layout(set = 0, binding = 4) uniform texture2D img;")).toBe("uniform sampler2D img;");
  });
});

describe("video planes", () => {
  it.each([
    ["I420 4×2", 0, false, 4, 2, [0, 8, 10], [4, 2, 2], 12],
    ["I420 5×3 with padded rows", 0, false, 5, 3, [0, 24, 32], [8, 4, 4], 32 + 4 + 3],
    ["NV12 4×2", 1, false, 4, 2, [0, 8, 0], [4, 4, 0], 12],
    ["P010 4×2", 1, true, 4, 2, [0, 16, 0], [8, 8, 0], 24],
  ])("%s", (_n, fmt, ten, w, h, offsets, strides, need) => {
    expect(planesNeed(planesOf(fmt, w, h, offsets, strides, ten))).toBe(need);
  });

  it("refuses planes that the bytes do not hold before touching the context", async () => {
    const { e, calls } = await engine();
    const before = calls.length;
    expect(e.src_yuv(3, new Uint8Array(11), 0, 4, 2, Uint32Array.of(0, 8, 10), Uint32Array.of(4, 2, 2), 0, false, false)).toBe(false);
    expect(JSON.parse(e.take_errors())).toEqual([{ k: 1, m: "yuv: 11 байт, нужно 12" }]);
    expect(calls.length).toBe(before);
    expect(e.src_has(3)).toBe(false);
  });
});
