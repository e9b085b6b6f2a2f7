import { describe, expect, it } from "vitest";
import { bufferReader, fixture } from "./decoder.test-util";
import { editOf, frameAt, indexVideo, keyFor, openMp4, readSamples, type SampleReadCache } from "./demux";
import { rangeRead, type RangeReader } from "./rangeRead";

describe("indexing", () => {
  it("gives a file's fields, key frames and presentation order", async () => {
    const ix = await indexVideo("x", bufferReader(fixture("bframes.mp4")));
    expect(ix).toMatchObject({ codec: "avc1.4d400a", entryType: "avc1", w: 64, h: 48, n: 48, gopMax: 14 });
    expect(ix.fps).toBeCloseTo(24, 6);
    expect(ix.duration).toBeCloseTo(2, 6);
    expect(ix.description![0]).toBe(1); // avcC starts with its version byte, header dropped
    // The edit list removes the B-frame delay: the first frame shows at 0.
    expect(ix.ptsSorted[0]).toBeCloseTo(0, 9);
    expect([...ix.sync].flatMap((s, i) => (s ? [i] : []))).toEqual([0, 10, 22, 34]);
    for (let p = 1; p < ix.n; p++) expect(ix.ptsSorted[p]).toBeGreaterThan(ix.ptsSorted[p - 1]!);
    for (let p = 0; p < ix.n; p++) expect(ix.pts[ix.order[p]!]).toBe(ix.ptsSorted[p]);
  });

  it("reads the colour box and the 10-bit profile", async () => {
    const ix = await indexVideo("x", bufferReader(fixture("ten.mp4")));
    expect(ix.codec).toBe("avc1.6e000a");
    expect(ix.colr).toEqual({ primaries: 9, transfer: 16, matrix: 9, full: false });
    expect((await indexVideo("x", bufferReader(fixture("lead.mp4")))).colr).toBeNull();
  });

  it("starts a leading frame of an open group at the previous key frame", async () => {
    const ix = await indexVideo("x", bufferReader(fixture("bframes.mp4")));
    const key = ix.order[12]!; // the open group's I frame is shown 12th
    expect(ix.sync[key]).toBe(1);
    const leading = [10, 11].map((p) => ix.order[p]!);
    for (const s of leading) expect(s).toBeGreaterThan(key); // decoded after their key, shown before it
    expect(keyFor(ix, 10)).toBe(0);
    expect(keyFor(ix, 11)).toBe(0);
    expect(keyFor(ix, 12)).toBe(key);
    expect(keyFor(ix, 13)).toBe(key);
    expect(keyFor(ix, 9)).toBe(0);
  });

  it("shows the first frame of a file with an empty first edit at the edit's lead", async () => {
    const ix = await indexVideo("x", bufferReader(fixture("lead.mp4")));
    expect(ix.ptsSorted[0]).toBeCloseTo(0.5, 6);
    expect(ix.duration).toBeCloseTo(1.5, 6);
    expect(frameAt(ix, 0)).toBe(0);
    expect(frameAt(ix, 0.55)).toBe(0);
    expect(frameAt(ix, 0.6)).toBe(1);
  });

  it.each([
    ["gop3s.mp4", 3, 30],
    ["bframes.mp4", 0.5, 14],
  ])("measures the longest key-frame interval of %s", async (name, sec, frames) => {
    const ix = await indexVideo("x", bufferReader(fixture(name)));
    expect(ix.gopMaxSec).toBeCloseTo(sec, 6);
    expect(ix.gopMax).toBe(frames);
  });

  it("fails with the parser's texts", async () => {
    const junk = new Uint8Array(4096).fill(7).buffer;
    await expect(indexVideo("x", bufferReader(junk))).rejects.toThrow(/^mp4: /);
    await expect(indexVideo("x", bufferReader(new ArrayBuffer(0)))).rejects.toThrow("mp4: no moov");
    const failing: RangeReader = async () => {
      throw new Error("range 0-1048576: HTTP 404");
    };
    await expect(indexVideo("x", failing)).rejects.toThrow("mp4: range 0-1048576: HTTP 404");
  });

  it("follows the parser's requested position past a large media box", async () => {
    // A 3 MiB media box after the file type box, the movie box at the end:
    // the parser asks for the bytes past it, which are never read.
    const src = new Uint8Array(fixture("gop3s.mp4"));
    const ftyp = new DataView(src.buffer).getUint32(0);
    const pad = 3 * 1024 * 1024;
    const file = new Uint8Array(src.length + pad);
    file.set(src.subarray(0, ftyp));
    new DataView(file.buffer).setUint32(ftyp, pad);
    file.set([0x6d, 0x64, 0x61, 0x74], ftyp + 4); // "mdat"
    file.set(src.subarray(ftyp), ftyp + pad);
    const asked: [number, number][] = [];
    const movie = await openMp4("x", bufferReader(file.buffer, asked));
    expect(movie.info.videoTracks).toHaveLength(1);
    expect(movie.size).toBe(file.length);
    expect(asked[0]).toEqual([0, 1024 * 1024]);
    expect(asked.length).toBeLessThan(4);
    expect(asked.at(-1)![0]).toBeGreaterThanOrEqual(ftyp + pad);
  });
});

describe("frame at time", () => {
  const ix = { n: 4, ptsSorted: Float64Array.from([0.1, 0.2, 0.3, 0.4]) };
  it.each([
    [-1, 0],
    [0.1, 0],
    [0.15, 0],
    [0.2 - 1e-7, 1],
    [0.35, 2],
    [9, 3],
  ])("t %d → %d", (t, p) => expect(frameAt(ix, t)).toBe(p));
  it("answers −1 for an empty file", () => expect(frameAt({ n: 0, ptsSorted: new Float64Array() }, 1)).toBe(-1));
});

describe("edit list", () => {
  it.each([
    ["none", [], { lead: 0, media: 0 }],
    ["media start", [{ segment_duration: 1000, media_time: 1024 }], { lead: 0, media: 1024 / 12288 }],
    [
      "empty edits then media",
      [
        { segment_duration: 500, media_time: -1 },
        { segment_duration: 250, media_time: -1 },
        { segment_duration: 1000, media_time: 0 },
      ],
      { lead: 0.75, media: 0 },
    ],
  ])("%s", (_name, entries, want) => {
    const got = editOf({ edts: { elst: { entries } } }, 1000, 12288);
    expect(got.lead).toBeCloseTo(want.lead, 9);
    expect(got.media).toBeCloseTo(want.media, 9);
  });
});

describe("sample reads", () => {
  const data = Uint8Array.from({ length: 100 }, (_, i) => i);
  const ix = { url: "u", off: Float64Array.from([10, 20, 30, 60]), len: Uint32Array.from([10, 10, 5, 20]) };

  it("reads a span once and slices later reads inside the two newest spans", async () => {
    const asked: [number, number][] = [];
    const cache: SampleReadCache = { ranges: [] };
    const read = bufferReader(data.buffer, asked);
    const first = await readSamples(ix, 0, 2, read, cache);
    expect(first.map((s) => [...s])).toEqual([
      [10, 11, 12, 13, 14, 15, 16, 17, 18, 19],
      [20, 21, 22, 23, 24, 25, 26, 27, 28, 29],
      [30, 31, 32, 33, 34],
    ]);
    expect(asked).toEqual([[10, 35]]);
    expect([...(await readSamples(ix, 1, 1, read, cache))[0]!]).toEqual([20, 21, 22, 23, 24, 25, 26, 27, 28, 29]);
    await readSamples(ix, 3, 3, read, cache);
    await readSamples(ix, 2, 2, read, cache);
    expect(asked).toEqual([
      [10, 35],
      [60, 80],
    ]);
    await readSamples(ix, 0, 0, read, { ranges: [] }); // another cache asks again
    expect(asked).toHaveLength(3);
  });
});

describe("range read", () => {
  const body = Uint8Array.from({ length: 50 }, (_, i) => i * 2);
  const answer = (status: number, bytes: Uint8Array<ArrayBuffer>, range?: string) =>
    new Response(bytes, { status, headers: range ? { "Content-Range": range } : {} });

  it.each([
    ["206 with the total size", () => answer(206, body.slice(10, 20), "bytes 10-19/50"), 10, 20, 50],
    ["200 ignoring Range, sliced", () => answer(200, body), 10, 20, 50],
    ["200 ending before b", () => answer(200, body), 45, 60, 50],
  ])("%s", async (_name, reply, a, b, size) => {
    const calls: string[] = [];
    const got = await rangeRead("u", a, b, async (_u, init) => {
      calls.push(init.headers.Range!);
      return reply();
    });
    expect(calls).toEqual([`bytes=${a}-${b - 1}`]);
    expect(got.size).toBe(size);
    expect([...new Uint8Array(got.buf)]).toEqual([...body.slice(a, Math.min(b, 50))]);
  });

  it("fails on an error status", async () => {
    await expect(rangeRead("u", 0, 8, async () => answer(404, new Uint8Array()))).rejects.toThrow("range 0-8: HTTP 404");
  });

  it("indexes a file through a server that ignores Range", async () => {
    const file = new Uint8Array(fixture("lead.mp4"));
    const ignoring: RangeReader = (url, a, b) => rangeRead(url, a, b, async () => answer(200, file));
    const ix = await indexVideo("x", ignoring);
    const whole = await indexVideo("x", bufferReader(file.buffer));
    expect(ix.n).toBe(whole.n);
    const [a, b] = await Promise.all([readSamples(ix, 0, ix.n - 1, ignoring), readSamples(whole, 0, whole.n - 1, bufferReader(file.buffer))]);
    expect(a.map((s) => [...s])).toEqual(b.map((s) => [...s]));
  });
});
