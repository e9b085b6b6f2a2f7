import { describe, expect, it } from "vitest";
import type { AudioDemuxer, AudioTrackIndex } from "./demux";
import { PcmStore, WHOLE_MAX_BYTES, setWholeMaxPcm, wholeTooLarge, type PcmEnv } from "./pcm";

const FRAMES = 1024;

/** A 48 kHz AAC-like track of n packets; packet i holds frames [i × 1024, (i + 1) × 1024). */
function track(n: number, over: Partial<AudioTrackIndex> = {}): AudioTrackIndex {
  const dur = FRAMES / 48000;
  const idx = Array.from({ length: n }, (_, i) => i);
  return {
    rawCodec: "mp4a.40.2",
    esd: { findDescriptor: (t: number) => (t === 4 ? { findDescriptor: (u: number) => (u === 5 ? { data: new Uint8Array([0x11, 0x90]) } : null) } : null) },
    sr: 48000,
    channels: 2,
    n,
    off: idx.map((i) => 1000 + i * 200),
    len: idx.map(() => 200),
    pts: idx.map((i) => i * dur),
    dur: idx.map(() => dur),
    duration: n * dur,
    ...over,
  };
}

/** A stand-in decoder whose outputs carry each frame's absolute index (at the rate it answers). */
function decoderKit(answerRate = 48000) {
  const configs: AudioDecoderConfig[] = [];
  const fed: { type: string; timestamp: number; duration: number }[] = [];
  class Chunk {
    constructor(readonly init: { type: string; timestamp: number; duration: number; data: BufferSource }) {}
  }
  class Decoder {
    state = "unconfigured";
    private pending: Chunk[] = [];
    constructor(private readonly cb: { output: (d: unknown) => void; error: (e: unknown) => void }) {}
    static isConfigSupported = async (cfg: AudioDecoderConfig) => ({ supported: cfg.codec !== "mp4a.40.29" });
    configure(cfg: AudioDecoderConfig) {
      configs.push(cfg);
      this.state = "configured";
    }
    decode(c: Chunk) {
      fed.push({ type: c.init.type, timestamp: c.init.timestamp, duration: c.init.duration });
      this.pending.push(c);
    }
    async flush() {
      for (const c of this.pending) {
        const start = Math.round((c.init.timestamp / 1e6 - 10) * answerRate);
        this.cb.output({
          timestamp: c.init.timestamp,
          numberOfFrames: FRAMES,
          numberOfChannels: 2,
          sampleRate: answerRate,
          copyTo: (dst: Float32Array, o: { planeIndex: number }) => dst.forEach((_, i) => (dst[i] = (start + i) * (o.planeIndex ? -1 : 1))),
          close: () => undefined,
        });
      }
      this.pending = [];
    }
    close() {
      this.state = "closed";
    }
  }
  return { configs, fed, AudioDecoder: Decoder as unknown as typeof AudioDecoder, EncodedAudioChunk: Chunk as unknown as typeof EncodedAudioChunk };
}

/**
 * A stand-in for decoding a framed stream: checks every ADTS header against
 * the byte lengths read and answers frames carrying their index from the
 * stream's start (at the rate asked, or another).
 */
function framedKit(answerRate?: number, channels = 2) {
  const calls: { frames: number; sr: number }[] = [];
  const decodeFramed = async (bytes: ArrayBuffer, sr: number) => {
    const b = new Uint8Array(bytes);
    let frames = 0;
    for (let at = 0; at < b.byteLength; frames++) {
      if (b[at] !== 0xff || (b[at + 1]! & 0xf6) !== 0xf0) throw new Error(`no ADTS sync at ${at}`);
      at += ((b[at + 3]! & 3) << 11) | (b[at + 4]! << 3) | (b[at + 5]! >> 5);
    }
    calls.push({ frames, sr });
    const n = frames * FRAMES;
    const ch = [Float32Array.from({ length: n }, (_, i) => i), Float32Array.from({ length: n }, (_, i) => -i)];
    return { sampleRate: answerRate ?? sr, numberOfChannels: channels, length: n, duration: n / sr, getChannelData: (c: number) => ch[c]! } as unknown as AudioBuffer;
  };
  return { calls, decodeFramed };
}

function env(o: { ix?: AudioTrackIndex | Error; size?: number; answerRate?: number; whole?: boolean; framed?: ReturnType<typeof framedKit> } = {}) {
  const reads: [number, number][] = [];
  const kit = decoderKit(o.answerRate);
  const size = o.size ?? 100_000;
  const demux: AudioDemuxer = {
    openAudio: async () => {
      if (o.ix instanceof Error) throw o.ix;
      return o.ix ?? track(200);
    },
    read: async (_url, a, b) => (reads.push([a, b]), { buf: new ArrayBuffer(Math.min(b, size) - a), size }),
  };
  const decodeWhole = async () => {
    const ch = [Float32Array.from({ length: 120000 }, (_, i) => i), new Float32Array(120000)];
    return { sampleRate: 48000, numberOfChannels: 2, duration: 2.5, getChannelData: (c: number) => ch[c]! } as unknown as AudioBuffer;
  };
  const e: PcmEnv = { demux, decodeWhole: o.whole === false ? null : decodeWhole, AudioDecoder: kit.AudioDecoder, EncodedAudioChunk: kit.EncodedAudioChunk, decodeFramed: o.framed?.decodeFramed ?? null };
  return { store: new PcmStore(e), reads, kit };
}

describe("PCM sources", () => {
  it("decode a block through WebCodecs with pre-roll, offset timestamps and merged reads", async () => {
    const { store, reads, kit } = env();
    const src = await store.open("u");
    expect(src).toMatchObject({ state: "ready", route: "webcodecs", sr: 48000, channels: 2 });
    expect(kit.configs).toHaveLength(0);
    expect(Array.from(src.cfg!.description as Uint8Array)).toEqual([0x11, 0x90]);
    const b = (await store.block("u", 1))!;
    expect(b).toMatchObject({ k: 1, s0: 48000, n: 48000, sr: 48000, bytes: 48000 * 8 });
    // Every frame of the block came from the output that holds it, left and right.
    expect(b.ch[0]!.every((v, i) => v === 48000 + i)).toBe(true);
    expect(b.ch[1]![5]).toBe(-48005);
    expect(kit.fed[0]).toEqual({ type: "key", timestamp: Math.round(((44 * FRAMES) / 48000 + 10) * 1e6), duration: 21333 });
    expect(reads.at(-1)).toEqual([1000 + 44 * 200, 1000 + 94 * 200]);
    // Cached: the second request decodes nothing.
    const fedBefore = kit.fed.length;
    expect(await store.block("u", 1)).toBe(b);
    expect(kit.fed.length).toBe(fedBefore);
    expect(store.counts).toMatchObject({ blocks: 1, hits: 1 });
  });

  it("takes the decoder's rate when it differs and decodes the block again", async () => {
    const { store } = env({ answerRate: 44100 });
    await store.open("u");
    const b = (await store.block("u", 1))!;
    expect(store.sources.get("u")!.sr).toBe(44100);
    expect(b).toMatchObject({ s0: 44100, sr: 44100 });
    expect(b.ch[0]![0]).toBe(44100);
    expect(store.counts.resets).toBe(1);
  });

  it.each([
    ["no audio track", { ix: new Error("mp4: no audio track") }, "mp4: no audio track"],
    ["an unknown codec", { ix: track(10, { rawCodec: "ac-3" }) }, "codec ac-3"],
    ["a refused configuration", { ix: track(10, { rawCodec: "mp4a.40.29" }) }, "unsupported mp4a.40.29"],
  ])("fall back to the whole file on %s, and fail with that error when the whole file is refused", async (_what, o, why) => {
    const ok = env(o);
    const src = await ok.store.open("u");
    expect(src).toMatchObject({ state: "ready", route: "whole", sr: 48000, duration: 2.5 });
    const last = (await ok.store.block("u", 2))!;
    expect(last).toMatchObject({ s0: 96000, n: 24000 });
    expect(last.ch[0]![0]).toBe(96000);
    for (const refuse of [{ size: WHOLE_MAX_BYTES + 1 }, { size: 0 }, { whole: false }]) {
      const bad = await env({ ...o, ...refuse }).store.open("u");
      expect(bad).toMatchObject({ state: "failed", why });
    }
  });

  it.each([
    [1, {}, false],
    [0, {}, true],
    [WHOLE_MAX_BYTES, {}, false],
    [WHOLE_MAX_BYTES + 1, {}, true],
    // 512 MiB of float samples at 48 kHz: 1398 s in stereo, 2796 s in mono.
    [10_000_000, { duration: 1300 }, false],
    [10_000_000, { duration: 1400 }, true],
    [10_000_000, { duration: 2000, channels: 1 }, false],
    [10_000_000, { duration: 2000, channels: 2 }, true],
  ])("a whole file of %i bytes with %o is refused: %s", (size, hint, refused) => {
    expect(wholeTooLarge(size, hint)).toBe(refused);
  });

  it("the tests' lower bound refuses a file of seconds, and null puts the default back", () => {
    // 10 s of stereo decode to 3.84 MB of floats.
    setWholeMaxPcm(1_000_000);
    try {
      expect(wholeTooLarge(10_000, { duration: 10 })).toBe(true);
      expect(wholeTooLarge(10_000, { duration: 1 })).toBe(false);
    } finally {
      setWholeMaxPcm(null);
    }
    expect(wholeTooLarge(10_000, { duration: 10 })).toBe(false);
  });

  // 2000 s of sound decode to 366 MiB of floats in mono, 732 MiB in stereo.
  it.each([
    ["a mono track the blocks cannot decode", { ix: track(10, { rawCodec: "ac-3", channels: 1, duration: 2000 }) }, {}, "ready"],
    ["a stereo one", { ix: track(10, { rawCodec: "ac-3", channels: 2, duration: 2000 }) }, {}, "failed"],
    ["a mono track the probe counts as stereo", { ix: track(10, { rawCodec: "ac-3", channels: 1, duration: 2000 }) }, { duration: 2000, channels: 2 }, "ready"],
    ["a 6-channel track the probe thinks short", { ix: track(10, { rawCodec: "ac-3", channels: 6, duration: 600 }) }, { duration: 60 }, "failed"],
    ["a file without a track, stereo unless told", { ix: new Error("mp4: no moov") }, { duration: 2000 }, "failed"],
    ["a file without a track said to be mono", { ix: new Error("mp4: no moov") }, { duration: 2000, channels: 1 }, "ready"],
  ])("bounds the whole file of %s by its channels and length", async (_what, o, hint, state) => {
    const src = await env(o).store.open("u", hint);
    expect(src.state).toBe(state);
  });

  it("a block that will not decode fails the source", async () => {
    const { store, kit } = env();
    await store.open("u");
    (kit.AudioDecoder.prototype as unknown as { flush: () => Promise<void> }).flush = async () => {
      throw new Error("decode");
    };
    expect(await store.block("u", 0)).toBeNull();
    expect(store.sources.get("u")).toMatchObject({ state: "failed", why: "block 0: decode" });
    expect(await store.block("u", 1)).toBeNull();
  });

  it("drops a request no longer wanted at its turn", async () => {
    const { store, kit } = env();
    await store.open("u");
    const first = store.block("u", 0);
    const stale = store.block("u", 3, () => false);
    expect(await first).not.toBeNull();
    expect(await stale).toBeNull();
    expect(store.counts.stale).toBe(1);
    expect(kit.fed.every((c) => c.timestamp < 10e6 + 2e6)).toBe(true);
    expect(await store.block("nope", 0)).toBeNull();
  });

  describe("framed blocks, where the decoder's output cannot be copied out", () => {
    it("decode the block's samples with pre-roll as one ADTS stream placed at the first sample's time", async () => {
      const framed = framedKit();
      const { store, kit } = env({ framed });
      const src = await store.open("u");
      expect(src).toMatchObject({ state: "ready", route: "webcodecs" });
      const b = (await store.block("u", 1))!;
      // Samples 44..93 (a pre-roll of 2 before 46, the first ending after 1 s), at the source rate.
      expect(framed.calls).toEqual([{ frames: 50, sr: 48000 }]);
      expect(kit.fed).toHaveLength(0);
      expect(b).toMatchObject({ k: 1, s0: 48000, n: 48000 });
      // Output frame i is the stream's sample 44 × 1024 + i.
      expect(b.ch[0]!.every((v, i) => v === 48000 - 44 * FRAMES + i)).toBe(true);
      expect(b.ch[1]![5]).toBe(-(48000 - 44 * FRAMES + 5));
      const first = (await store.block("u", 0))!;
      expect(first.ch[0]![0]).toBe(0);
      expect(first.ch[0]![47999]).toBe(47999);
    });

    it.each([
      ["HE-AAC, which ADTS cannot say", "mp4a.40.5", [0x2b, 0x92, 0x08, 0x00], "unframed mp4a.40.5"],
      ["an explicit rate", "mp4a.40.2", [0x17, 0x80, 0x5d, 0xc0, 0x10], "unframed mp4a.40.2"],
    ])("leave %s to the whole file", async (_what, rawCodec, asc, why) => {
      const ix = track(10, { rawCodec, esd: { findDescriptor: (t: number) => (t === 4 ? { findDescriptor: () => ({ data: new Uint8Array(asc) }) } : null) } });
      const src = await env({ ix, framed: framedKit() }).store.open("u");
      expect(src).toMatchObject({ state: "ready", route: "whole" });
      const refused = await env({ ix, framed: framedKit(), whole: false }).store.open("u");
      expect(refused).toMatchObject({ state: "failed", why });
    });

    it("fill both channels from a mono stream in a track whose entry says two", async () => {
      const { store } = env({ framed: framedKit(undefined, 1) });
      await store.open("u");
      const b = (await store.block("u", 1))!;
      expect(b.ch).toHaveLength(2);
      expect(b.ch[1]![5]).toBe(b.ch[0]![5]);
      expect(b.ch[0]![5]).toBe(48000 - 44 * FRAMES + 5);
    });

    it("fail the source when the stream decodes at another rate", async () => {
      const { store } = env({ framed: framedKit(44100) });
      await store.open("u");
      expect(await store.block("u", 0)).toBeNull();
      expect(store.sources.get("u")).toMatchObject({ state: "failed", why: "block 0: framed decode at 44100 Hz, not 48000" });
    });
  });
});
