import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { frameFromParts, packFrame, splitPacked, type FrameParts } from "./compiledFrame";

const head = (w = 4, h = 2, segs = 0, prec = 0) => [4, w, h, prec, 0, 0, 10, 20, 30, 255, segs];
const seg = (kind: number, passes: number, w = 0, h = 0, out = 0) => [kind, w, h, 0, 0, 0, 0, out, passes];
const pass = (o: Partial<Record<"kind" | "rows" | "iw" | "ih" | "outW" | "outH" | "handle", number>> = {}) => [o.kind ?? 20, o.rows ?? 0, o.iw ?? 0, o.ih ?? 0, 0, 0, 0, o.outW ?? 0, o.outH ?? 0, 0, o.handle ?? 0];

function parts(meta: number[], uniCount = 0, tabCount = 0, imgBytes = 0): FrameParts {
  return { meta: Uint32Array.from(meta), uni: new Float32Array(uniCount), tables: new Float32Array(tabCount), images: new Uint8Array(imgBytes) };
}

const read = (p: FrameParts) => {
  const r = frameFromParts(p);
  return r.ok ? "ok" : r.error;
};

describe("compiled frame reader", () => {
  it.each([
    ["no segments", parts(head()), "ok"],
    ["empty meta", parts([]), "meta: нет поля 0"],
    ["meta of 10 words", parts(head().slice(0, 10)), "meta: нет поля 10"],
    ["version 3", parts([3, ...head().slice(1)]), "meta: версия кадра 3"],
    ["width 16384", parts(head(16384, 1)), "ok"],
    ["width 16385", parts(head(16385, 1)), "кадр 16385×1"],
    ["height 0", parts(head(4, 0)), "кадр 4×0"],
    ["too many segments", parts(head(4, 2, 65537)), "отрезков 65537"],
    ["segment kind 5", parts([...head(4, 2, 1), ...seg(5, 0)]), "отрезок: род 5"],
    ["push of 0×100", parts([...head(4, 2, 1), ...seg(1, 0, 0, 100)]), "отрезок: цель 0×100"],
    ["pop with w 0", parts([...head(4, 2, 1), ...seg(2, 0)]), "ok"],
    ["a truncated segment header", parts([...head(4, 2, 1), 0, 0, 0]), "meta: нет поля 14"],
    ["too many passes", parts([...head(4, 2, 1), ...seg(0, 4097)]), "проходов 4097"],
    ["a uni section short of the passes", parts([...head(4, 2, 1), ...seg(0, 2), ...pass(), ...pass()], 87), "uni: 87 чисел на 2 проходов"],
    ["a truncated pass", parts([...head(4, 2, 1), ...seg(0, 1), 20, 0, 0, 0, 0], 44), "meta: нет поля 25"],
    ["table rows past the section", parts([...head(4, 2, 1), ...seg(0, 1), ...pass({ rows: 2 })], 44, 65), "tables: короче заявленного"],
    ["an image larger than its bytes", parts([...head(4, 2, 1), ...seg(0, 1), ...pass({ iw: 2, ih: 2 })], 44, 0, 15), "images: короче заявленного"],
    ["an image so large the count would wrap", parts([...head(4, 2, 1), ...seg(0, 1), ...pass({ iw: 0x80000000, ih: 0x80000000 })], 44, 0, 16), "images: короче заявленного"],
    ["image width 5 and height 0 takes nothing", parts([...head(4, 2, 1), ...seg(0, 1), ...pass({ iw: 5, ih: 0 })], 44), "ok"],
    ["pass output 0×16384", parts([...head(4, 2, 1), ...seg(0, 1), ...pass({ outH: 16384 })], 44), "ok"],
    ["pass output 16385 wide", parts([...head(4, 2, 1), ...seg(0, 1), ...pass({ outW: 16385 })], 44), "проход 0: выход 16385×0"],
  ])("%s", (_name, p, want) => {
    expect(read(p)).toBe(want);
  });

  it("reads precision and the linear flag from word 3", () => {
    const f = (w3: number) => {
      const r = frameFromParts(parts(head(4, 2, 0, w3)));
      return r.ok ? [r.value.precision, r.value.linear] : null;
    };
    expect([f(17), f(3), f(2), f(0)]).toEqual([[1, true], [0, false], [2, false], [0, false]]);
  });

  it("runs one cursor per section across segments", () => {
    const meta = [...head(4, 2, 2), ...seg(0, 1), ...pass({ iw: 1, ih: 1, rows: 1 }), ...seg(3, 1, 0, 0, 9), ...pass({ iw: 1, ih: 1 })];
    const p = parts(meta, 88, 33, 8);
    p.images.set([1, 2, 3, 4, 5, 6, 7, 8]);
    p.uni[44] = 7;
    const r = frameFromParts(p);
    if (!r.ok) throw new Error(r.error);
    const [a, b] = r.value.segs;
    expect(Array.from(a!.passes[0]!.image!)).toEqual([1, 2, 3, 4]);
    expect(Array.from(b!.passes[0]!.image!)).toEqual([5, 6, 7, 8]);
    expect(b!.passes[0]!.uni[0]).toBe(7);
    expect(b!.out).toBe(9);
    expect(a!.passes[0]!.table.length).toBe(33);
  });
});

describe("envelope", () => {
  const body = packFrame(parts(head()));
  it.each([
    ["a body of 4 bytes", body.subarray(0, 4), "не пачка QNCF1"],
    ["the wrong magic", Uint8Array.from([0x51, 0x4e, 0x43, 0x46, 0x32, ...body.subarray(5)]), "не пачка QNCF1"],
    ["a last section one byte short", body.subarray(0, body.length - 1), "пачка: обрыв"],
  ])("%s: %s", (_n, b, want) => {
    const r = splitPacked(b);
    expect(r.ok ? "ok" : r.error).toBe(want);
  });

  it("ignores bytes after the images section and trailing bytes of a float section", () => {
    const p = parts(head(), 0);
    const withTail = Uint8Array.from([...packFrame({ ...p, uni: new Float32Array(44) }), 9, 9, 9]);
    const r = splitPacked(withTail);
    expect(r.ok && r.value.uni.length).toBe(44);
    expect(r.ok && read(r.value)).toBe("ok");
  });

  it("random and truncated bodies are refused or read, never thrown, never read past their arrays", () => {
    const valid = packFrame(parts([...head(4, 2, 2), ...seg(0, 1), ...pass({ iw: 1, ih: 1, rows: 1 }), ...seg(1, 0, 2, 2)], 44, 33, 4));
    fc.assert(
      fc.property(fc.oneof(fc.uint8Array({ maxLength: 400 }), fc.integer({ min: 0, max: valid.length }).map((n) => valid.subarray(0, n)), fc.tuple(fc.integer({ min: 0, max: valid.length - 1 }), fc.integer({ min: 0, max: 255 })).map(([i, v]) => Uint8Array.from(valid, (b, j) => (j === i ? v : b)))), (b) => {
        const split = splitPacked(b);
        if (!split.ok) return;
        const r = frameFromParts(split.value);
        if (!r.ok) return;
        for (const s of r.value.segs) for (const p of s.passes) {
          expect(p.uni.length).toBe(44);
          expect(p.table.length % 33).toBe(0);
          if (p.image) expect(p.image.length).toBe(p.imageW * p.imageH * 4);
        }
      }),
      { interruptAfterTimeLimit: 3000, numRuns: 5000 },
    );
  });
});
