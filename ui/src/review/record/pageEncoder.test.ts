// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { joinSound, measureSound } from "./join";
import { keptPart, resampler, type Span } from "./pageEncoder";
import { opusHead, writeOpusWebm } from "./webm";

const hasFfprobe = spawnSync("ffprobe", ["-version"]).status === 0;

describe("cutting the handed-over blocks to the recorded stretches", () => {
  // A block of 10 frames from context frame 100, its samples equal to their frames.
  const block = Float32Array.from({ length: 10 }, (_, i) => 100 + i);
  const cases: [string, Span[], number[]][] = [
    ["a block inside a running stretch is kept whole", [{ from: 0, to: null }], [100, 101, 102, 103, 104, 105, 106, 107, 108, 109]],
    ["a block that arrives after the pause is dropped", [{ from: 0, to: 100 }], []],
    ["a block the pause falls in keeps only what came before it", [{ from: 0, to: 104 }], [100, 101, 102, 103]],
    ["a resume inside the block keeps what follows it", [{ from: 0, to: 90 }, { from: 107, to: null }], [107, 108, 109]],
    ["a pause and a resume inside one block cut the middle out", [{ from: 0, to: 102 }, { from: 106, to: null }], [100, 101, 106, 107, 108, 109]],
    ["a block after the stop is dropped", [{ from: 0, to: 50 }], []],
  ];
  it.each(cases)("%s", (_, spans, want) => {
    expect([...keptPart(block, 100, spans)]).toEqual(want);
  });
});

describe("resampling the mix to 48 kHz", () => {
  it.each([
    [44100, 4096],
    [48000, 4096],
    [96000, 128],
  ])("from %s Hz keeps the length and a straight line straight across blocks of %s", (rate, block) => {
    const step = resampler(rate, 48000);
    const out: number[] = [];
    const seconds = 1;
    for (let at = 0; at < rate * seconds; at += block) {
      const b = Float32Array.from({ length: Math.min(block, rate * seconds - at) }, (_, i) => (at + i) / rate);
      out.push(...step(b));
    }
    expect(Math.abs(out.length - 48000 * seconds)).toBeLessThanOrEqual(1);
    // The first output leans on the silence before the first block.
    for (let i = 3; i < out.length; i++) expect(Math.abs(out[i]! - out[i - 1]! - 1 / 48000)).toBeLessThan(1e-6);
  });
});

describe.skipIf(!hasFfprobe)("the page's WebM writer", () => {
  it("writes a file ffprobe reads to the packets' end, which the joiner measures and joins", () => {
    // 150 packets of 20 ms (configuration 31, one frame, no data: silence).
    const packets = Array.from({ length: 150 }, (_, i) => ({ ts: i * 20_000, data: Uint8Array.of(0xf8) }));
    const file = writeOpusWebm(packets, opusHead(1, 48000), 1, 3);
    const measured = measureSound(file);
    expect(measured).toEqual({ ok: true, value: expect.closeTo(3, 6) });
    const joined = joinSound(file, file);
    expect(joined.ok && measureSound(joined.value)).toEqual({ ok: true, value: expect.closeTo(6, 6) });
    const dir = mkdtempSync(join(tmpdir(), "qn-rec-writer-"));
    try {
      const path = join(dir, "a.webm");
      writeFileSync(path, joined.ok ? joined.value : file);
      const run = spawnSync("ffprobe", ["-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0", path], { encoding: "utf8" });
      expect(run.status).toBe(0);
      const rows = run.stdout.trim().split("\n").filter((l) => l.trim()).map((l) => l.split(",").map(Number));
      expect(rows.length).toBe(300);
      const [pts, dur] = rows.at(-1)!;
      expect(pts! + dur!).toBeCloseTo(6 - 312 / 48000, 2);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
