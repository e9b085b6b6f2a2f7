import { describe, expect, it } from "vitest";
import { BlockCache, blockKey, type PcmBlock } from "./blockCache";
import { blockSamples, blockSpan, chunkTiming, mergedRanges, placeOutput, type SampleTable } from "./blocks";

/** AAC-like packets of 1024 frames at 48 kHz, laid out with a gap after every 10th. */
function table(n: number, gapEvery = 10, gap = 100_000): SampleTable {
  const dur = 1024 / 48000;
  const off: number[] = [];
  let at = 0;
  for (let i = 0; i < n; i++) {
    off.push(at);
    at += 300 + (i % 10 === gapEvery - 1 ? gap : 0);
  }
  return { n, off, len: off.map(() => 300), pts: off.map((_, i) => i * dur), dur: off.map(() => dur) };
}

describe("block samples", () => {
  const ix = table(200); // 200 × 21.33 ms = 4.27 s
  it.each([
    // k, first (ends after k), last (ends after k + 1), from (2 samples of pre-roll)
    [0, 0, 46, 0],
    [1, 46, 93, 44],
    [4, 187, 199, 185],
  ])("block %i decodes samples %i..%i from %i", (k, first, last, from) => {
    expect(blockSamples(ix, k)).toEqual({ from, first, last });
  });

  it("answers nothing past the end and caps at the last sample", () => {
    expect(blockSamples(ix, 5)).toBeNull();
    expect(blockSamples({ ...ix, n: 0 }, 0)).toBeNull();
  });

  it("merges byte ranges across gaps up to 64 KiB", () => {
    const near = mergedRanges(table(30, 10, 60_000), 0, 29);
    expect(near).toHaveLength(1);
    expect(near[0]!.samples).toHaveLength(30);
    const far = mergedRanges(table(30, 10, 70_000), 5, 24);
    expect(far.map((r) => [r.samples[0], r.samples[r.samples.length - 1]])).toEqual([
      [5, 9],
      [10, 19],
      [20, 24],
    ]);
    expect(far[1]).toMatchObject({ a: 10 * 300 + 70_000, b: 20 * 300 + 70_000 });
  });
});

describe("decoded placement", () => {
  it("timestamps carry the 10 s offset and place back onto the block", () => {
    const { timestamp, duration } = chunkTiming(1.5, 1024 / 48000);
    expect(timestamp).toBe(11_500_000);
    expect(duration).toBe(21333);
    // Block 1 at 48 kHz: [48000, 96000).
    expect(placeOutput(timestamp, 1024, 48000, 48000, 48000)).toEqual({ src: 0, dst: 24000, count: 1024 });
  });

  it.each([
    ["straddles the block start", 10.99 * 1e6, 1024, { src: 480, dst: 0, count: 544 }],
    ["straddles the block end", 11.99 * 1e6, 1024, { src: 0, dst: 47520, count: 480 }],
    ["lies before the block", 10.5 * 1e6, 1024, null],
    ["lies after the block", 12 * 1e6, 1024, null],
  ])("an output that %s is clipped", (_what, ts, frames, want) => {
    expect(placeOutput(ts, frames, 48000, 48000, 48000)).toEqual(want);
  });

  it("spans blocks by rounded sample indices, the last cut at the duration", () => {
    expect(blockSpan(3, 44100, 10)).toEqual({ s0: 132300, n: 44100 });
    expect(blockSpan(9, 44100, 9.5)).toEqual({ s0: 396900, n: 22050 });
    expect(blockSpan(10, 44100, 9.5).n).toBe(0);
  });
});

describe("block cache", () => {
  const block = (k: number, bytes: number): PcmBlock => ({ k, s0: 0, n: bytes / 4, sr: 48000, ch: [new Float32Array(bytes / 4)], bytes });

  it("evicts the least recently used over its budget, never the newest", () => {
    const c = new BlockCache(1000);
    c.put(blockKey("a", 0), block(0, 400));
    c.put(blockKey("a", 1), block(1, 400));
    c.get(blockKey("a", 0));
    c.put(blockKey("a", 2), block(2, 400));
    expect([c.has("a|0"), c.has("a|1"), c.has("a|2")]).toEqual([true, false, true]);
    expect(c.evicted).toBe(1);
    // One block above the whole budget stays on its own.
    c.put(blockKey("b", 0), block(0, 4000));
    expect(c.size).toBe(1);
    expect(c.has("b|0")).toBe(true);
    expect(c.bytes).toBe(4000);
  });

  it("replacing a key keeps the total right; dropping a URL leaves others", () => {
    const c = new BlockCache(10_000);
    c.put("a|0", block(0, 400));
    c.put("a|0", block(0, 800));
    c.put("ab|0", block(0, 400));
    expect(c.bytes).toBe(1200);
    c.dropUrl("a");
    expect([c.has("a|0"), c.has("ab|0"), c.bytes]).toEqual([false, true, 400]);
  });
});
