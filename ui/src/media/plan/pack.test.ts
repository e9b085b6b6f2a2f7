import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { packFrame, serialiseFrame } from "./pack";
import { PassBuilder, type Pass } from "../fx";
import { SEG, type CompiledFrame, type Seg } from "./types";

// The native reader's golden bodies, written by its own test writer.
const golden = (name: string) => new Uint8Array(readFileSync(join(__dirname, "../../../../tests/qn-render/fixtures", `${name}.qncf`)));

const frame = (over: Partial<CompiledFrame>): CompiledFrame => ({ w: 1, h: 1, segs: [], bg: [0, 0, 0, 255], stage8: false, precision: 0, linear: false, frame: 0, ...over });
const seg = (kind: Seg["kind"], over: Partial<Seg> = {}): Seg => ({ kind, w: 0, h: 0, clear: [0, 0, 0, 0], out: 0, passes: [], ...over });

function pass(kind: number, over: Partial<Omit<Pass, "u" | "table">> & { u?: number[]; table?: number[] } = {}): Pass {
  const p = new PassBuilder(false).pass(kind);
  const u = new Float32Array(Math.max(44, over.u?.length ?? 0));
  u.set(over.u ?? []);
  return { ...p, ...over, u, table: over.table ? Float32Array.from(over.table) : p.table };
}

describe("serialiseFrame against the native reader's fixtures", () => {
  it("writes the empty frame byte for byte", () => {
    const packed = packFrame(frame({ stage8: true }));
    expect(packed.meta).toHaveLength(11);
    expect([packed.uni.length, packed.tables.length, packed.images.length]).toEqual([0, 0, 0]);
    expect(serialiseFrame(packed)).toEqual(golden("empty"));
  });

  it("writes one pass with a short table and an inline image byte for byte", () => {
    const job = frame({ w: 4, h: 2, stage8: true, segs: [seg(SEG.ops, { passes: [pass(20, { u: [1, 2], table: [0.5], image: { w: 2, h: 1, data: Uint8Array.from([1, 2, 3, 4, 5, 6, 7, 8]) } })] })] });
    expect(serialiseFrame(packFrame(job))).toEqual(golden("one-pass"));
  });

  it("writes groups, kept results and a linear 16-bit frame byte for byte", () => {
    const uni = Array.from({ length: 50 }, (_, i) => 0.5 * i);
    const table = Array.from({ length: 40 }, (_, i) => i / 8);
    const job = frame({
      w: 6,
      h: 4,
      frame: 12,
      linear: true,
      bg: [12.4, 300, -5, 128.5],
      segs: [
        seg(SEG.push, { w: 3, h: 2, clear: [255, 0, 0, 255] }),
        seg(SEG.ops, {
          passes: [
            pass(24, { u: uni, table, src: 1, dst: 2 }),
            pass(25, { u: [11, 1], image: { w: 1, h: 2, data: Uint8Array.from([9, 8, 7, 6, 5, 4, 3, 2]) }, aux: 2, w: 3, h: 2, img: 1 }),
          ],
        }),
        seg(SEG.pop, { out: 0x4000_0007 }),
        seg(SEG.ops, { passes: [pass(25, { image: { w: 1, h: 1, data: Uint8Array.from([1, 2, 3, 4]) }, handle: 0x4000_0007 })] }),
        seg(SEG.snap, { out: 9 }),
        seg(SEG.free, { out: 9 }),
      ],
    });
    const packed = packFrame(job);
    expect(packed.meta[3]).toBe(16);
    expect(Array.from(packed.meta.slice(6, 10))).toEqual([12, 255, 0, 129]);
    expect(packed.tables).toHaveLength(66);
    expect(packed.images).toHaveLength(8);
    expect([packed.passes, packed.segs]).toEqual([3, 6]);
    expect(serialiseFrame(packed)).toEqual(golden("groups-linear"));
  });

  it("marks full precision with the linear flag in one word", () => {
    expect(packFrame(frame({ precision: 1, linear: true })).meta[3]).toBe(17);
    expect(packFrame(frame({ precision: 1 })).meta[3]).toBe(1);
  });
});
