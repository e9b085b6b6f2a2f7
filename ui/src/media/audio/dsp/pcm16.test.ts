import { describe, expect, it } from "vitest";
import { PcmPacker, toPcm16 } from "./pcm16";

describe("16-bit PCM", () => {
  it("scales, clamps and writes little-endian", () => {
    const out = new DataView(new ArrayBuffer(10));
    toPcm16(new Float32Array([0, 1, -1, 2, -0.5]), out, 0);
    expect([0, 2, 4, 6, 8].map((at) => out.getInt16(at, true))).toEqual([0, 32767, -32768, 32767, -16384]);
    expect(out.getUint8(2)).toBe(0xff);
  });

  it("gathers samples into whole blocks and hands out the rest on flush", () => {
    const packer = new PcmPacker(4);
    expect(packer.push(new Float32Array(3))).toEqual([]);
    const blocks = packer.push(new Float32Array(6).fill(1));
    expect(blocks.map((b) => b.byteLength)).toEqual([8, 8]);
    expect(new Int16Array(blocks[0]!)).toEqual(new Int16Array([0, 0, 0, 32767]));
    expect(new Int16Array(blocks[1]!)).toEqual(new Int16Array([32767, 32767, 32767, 32767]));
    expect(packer.flush()!.byteLength).toBe(2);
    expect(packer.flush()).toBeNull();
  });
});
