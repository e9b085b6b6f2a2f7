// PCM sources, one per URL: MP4 audio decoded block by block (through
// WebCodecs, or as a framed stream where the decoder's output cannot be
// copied out), else the whole file decoded at once by the audio context;
// their one-second blocks land in the shared block cache.
import { BlockCache, blockKey, type PcmBlock } from "./blockCache";
import { blockSamples, blockSpan, chunkTiming, mergedRanges, placeOutput } from "./blocks";
import { audioCodecOf, esdsDescription } from "./codec";
import { rangeRead, type AudioDemuxer, type AudioTrackIndex } from "./demux";
import { framedStream, framerOf, type Framer } from "./framing";

export const WHOLE_MAX_BYTES = 64 * 1024 * 1024;
/** Decoded float samples allowed for one whole file. */
export const WHOLE_MAX_PCM = 512 * 1024 * 1024;
// End-to-end tests lower it, so that a file of seconds takes the road of one of half an hour.
let wholeMaxPcm = WHOLE_MAX_PCM;
/** Sets the bound on a whole file's decoded samples (bytes); null puts the default back. For tests. */
export function setWholeMaxPcm(bytes: number | null): void {
  wholeMaxPcm = bytes !== null && bytes > 0 ? bytes : WHOLE_MAX_PCM;
}
const PCM_RATE = 48000;

export interface PcmSource {
  url: string;
  state: "loading" | "ready" | "failed";
  why: string;
  sr: number;
  channels: number;
  duration: number;
  route: "webcodecs" | "whole" | null;
  cfg: AudioDecoderConfig | null;
  ix: (AudioTrackIndex & { codec: string; description: Uint8Array | null }) | null;
  buffer: AudioBuffer | null;
  /** Set when the blocks decode as a framed stream rather than through the decoder. */
  framer: Framer | null;
  /** Requests run one after another. */
  queue: Promise<unknown>;
}

export interface PcmEnv {
  decodeWhole: ((bytes: ArrayBuffer) => Promise<AudioBuffer>) | null;
  AudioDecoder?: typeof AudioDecoder | undefined;
  EncodedAudioChunk?: typeof EncodedAudioChunk | undefined;
  /**
   * Decodes a framed stream at a rate. Given where the decoder's output
   * cannot be copied out: the route's blocks then decode through it.
   */
  decodeFramed?: ((bytes: ArrayBuffer, sr: number) => Promise<AudioBuffer>) | null;
  /** Read at each opening, so the pool's demuxer serves once it is set. */
  readonly demux: AudioDemuxer | null;
  read?: (url: string, a: number, b: number) => Promise<{ buf: ArrayBuffer; size: number }>;
  now?: () => number;
}

/** What is known of a source before decoding, for the whole-file bound: the probe's length, or the track's own figures. */
export interface PcmHint {
  duration?: number;
  channels?: number;
}

export const pcmCounters = () => ({ blocks: 0, hits: 0, decodeMs: 0, reads: 0, resets: 0, failed: 0, whole: 0, evicted: 0, stale: 0 });

/** Whether decoding a whole file would take more memory than allowed. */
export function wholeTooLarge(size: number, hint: PcmHint): boolean {
  if (size <= 0 || size > WHOLE_MAX_BYTES) return true;
  const d = hint.duration ?? 0;
  return d > 0 && d * PCM_RATE * Math.max(1, hint.channels ?? 2) * 4 > wholeMaxPcm;
}

const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export class PcmStore {
  readonly sources = new Map<string, PcmSource>();
  readonly cache = new BlockCache();
  readonly counts = pcmCounters();
  private readonly opening = new Map<string, Promise<PcmSource>>();

  constructor(private readonly env: PcmEnv) {}

  private readRange(url: string, a: number, b: number) {
    this.counts.reads++;
    return (this.env.read ?? this.env.demux?.read ?? rangeRead)(url, a, b);
  }

  /** The source of a URL, opening it on first call. */
  open(url: string, hint: PcmHint = {}): Promise<PcmSource> {
    const opened = this.opening.get(url);
    if (opened) return opened;
    const src: PcmSource = { url, state: "loading", why: "", sr: 0, channels: 0, duration: 0, route: null, cfg: null, ix: null, buffer: null, framer: null, queue: Promise.resolve() };
    this.sources.set(url, src);
    const known: PcmHint = { ...hint };
    const p = this.openWebCodecs(src, known).then(
      () => src,
      (e: unknown) => this.openWhole(src, message(e), known).then(() => src),
    );
    this.opening.set(url, p);
    return p;
  }

  /** `known` takes the track's own length and channel count, which the whole-file bound trusts over the probe's. */
  private async openWebCodecs(src: PcmSource, known: PcmHint): Promise<void> {
    const { demux, AudioDecoder: Dec, decodeFramed } = this.env;
    if (!demux || (!decodeFramed && (!Dec || !this.env.EncodedAudioChunk))) throw new Error("webcodecs: not available");
    const ix = await demux.openAudio(src.url);
    if (ix.channels > 0) known.channels = ix.channels;
    if (ix.duration > 0) known.duration = ix.duration;
    const codec = audioCodecOf(ix.rawCodec);
    if (!codec) throw new Error(`codec ${ix.rawCodec}`);
    const description = codec.startsWith("mp4a") ? esdsDescription(ix.esd as Parameters<typeof esdsDescription>[0]) : null;
    const cfg: AudioDecoderConfig = { codec, sampleRate: ix.sr, numberOfChannels: ix.channels, ...(description ? { description } : {}) };
    const framer = decodeFramed ? framerOf(codec, description) : null;
    if (decodeFramed && !framer) throw new Error(`unframed ${codec}`);
    // Asking is safe where decoding out is not: the answer still says whether the codec is there.
    const ok = !Dec || (await Dec.isConfigSupported(cfg).then((r) => r.supported === true, () => false));
    if (!ok) throw new Error(`unsupported ${codec}`);
    Object.assign(src, { ix: { ...ix, codec, description }, cfg, framer, sr: ix.sr, channels: Math.min(2, ix.channels), duration: ix.duration, route: "webcodecs", state: "ready" });
  }

  private async openWhole(src: PcmSource, first: string, hint: PcmHint): Promise<void> {
    try {
      const { size } = await this.readRange(src.url, 0, 1);
      if (!this.env.decodeWhole || wholeTooLarge(size, hint)) throw new Error(first);
      const { buf } = await this.readRange(src.url, 0, size);
      const audio = await this.env.decodeWhole(buf);
      this.counts.whole++;
      Object.assign(src, { buffer: audio, sr: audio.sampleRate, channels: Math.min(2, audio.numberOfChannels), duration: audio.duration, route: "whole", state: "ready" });
    } catch (e) {
      this.counts.failed++;
      Object.assign(src, { state: "failed", why: e instanceof Error && e.message !== first ? `${first}; ${e.message}` : first });
    }
  }

  /**
   * Block k of a ready source, from the cache or decoded; null when it is
   * past the end, no longer wanted at its turn ("stale") or failed.
   */
  block(url: string, k: number, wanted: () => boolean = () => true): Promise<PcmBlock | null> {
    const src = this.sources.get(url);
    if (!src || src.state !== "ready") return Promise.resolve(null);
    const key = blockKey(url, k);
    const hit = this.cache.get(key);
    if (hit) return this.counts.hits++, Promise.resolve(hit);
    const run = src.queue.then(async () => {
      const again = this.cache.get(key);
      if (again) return again;
      if (!wanted()) return this.counts.stale++, null;
      const t0 = this.env.now?.() ?? performance.now();
      // A block that will not decode fails the source, so its clips move to the audio copy.
      const b = await (src.route === "whole" ? this.sliceWhole(src, k) : this.decodeBlock(src, k)).catch((e: unknown) => {
        this.counts.failed++;
        Object.assign(src, { state: "failed", why: `block ${k}: ${message(e)}` });
        return null;
      });
      this.counts.decodeMs += (this.env.now?.() ?? performance.now()) - t0;
      if (b) {
        this.counts.blocks++;
        const before = this.cache.evicted;
        this.cache.put(key, b);
        this.counts.evicted += this.cache.evicted - before;
      }
      return b;
    });
    src.queue = run.catch(() => undefined);
    return run;
  }

  private sliceWhole(src: PcmSource, k: number): Promise<PcmBlock | null> {
    const buf = src.buffer!;
    const { s0, n } = blockSpan(k, src.sr, src.duration);
    if (n <= 0) return Promise.resolve(null);
    const ch: Float32Array[] = [];
    for (let c = 0; c < src.channels; c++) ch.push(buf.getChannelData(c).slice(s0, s0 + n));
    return Promise.resolve({ k, s0, n, sr: src.sr, ch, bytes: n * 4 * ch.length });
  }

  private async decodeBlock(src: PcmSource, k: number, retried = false): Promise<PcmBlock | null> {
    const ix = src.ix!;
    const sel = blockSamples(ix, k);
    const { s0, n } = blockSpan(k, src.sr, src.duration);
    if (!sel || n <= 0) return null;
    const bytes = new Map<number, Uint8Array>();
    for (const r of mergedRanges(ix, sel.from, sel.last)) {
      const { buf } = await this.readRange(src.url, r.a, r.b);
      for (const i of r.samples) bytes.set(i, new Uint8Array(buf, ix.off[i]! - r.a, ix.len[i]!));
    }
    const ch = Array.from({ length: src.channels }, () => new Float32Array(n));
    if (src.framer) {
      await this.decodeFramedInto(src, sel.from, sel.last, bytes, ch, s0);
      return { k, s0, n, sr: src.sr, ch, bytes: n * 4 * ch.length };
    }
    let rate = src.sr;
    const Dec = this.env.AudioDecoder!;
    const Chunk = this.env.EncodedAudioChunk!;
    let failure: unknown = null;
    const dec = new Dec({
      output: (d) => {
        try {
          if (d.sampleRate !== src.sr) rate = d.sampleRate;
          else copyInto(d, ch, s0, src.sr);
        } finally {
          d.close();
        }
      },
      error: (e) => (failure = e),
    });
    try {
      dec.configure(src.cfg!);
      for (let i = sel.from; i <= sel.last; i++) dec.decode(new Chunk({ type: "key", ...chunkTiming(ix.pts[i]!, ix.dur[i]!), data: bytes.get(i)! }));
      await dec.flush();
    } finally {
      if (dec.state !== "closed") dec.close();
    }
    if (failure) throw failure;
    if (rate !== src.sr) {
      // The decoder answers another rate than the container says: take its rate and decode again.
      src.sr = rate;
      this.counts.resets++;
      this.cache.dropUrl(src.url);
      return retried ? null : this.decodeBlock(src, k, true);
    }
    return { k, s0, n, sr: src.sr, ch, bytes: n * 4 * ch.length };
  }

  /** Samples from..last framed and decoded at the source rate; the output starts at the first one's time. */
  private async decodeFramedInto(src: PcmSource, from: number, last: number, bytes: Map<number, Uint8Array>, ch: Float32Array[], s0: number): Promise<void> {
    const ix = src.ix!;
    const samples: Uint8Array[] = [];
    for (let i = from; i <= last; i++) samples.push(bytes.get(i)!);
    const audio = await this.env.decodeFramed!(framedStream(src.framer!, samples), src.sr);
    if (audio.sampleRate !== src.sr) throw new Error(`framed decode at ${audio.sampleRate} Hz, not ${src.sr}`);
    const { timestamp } = chunkTiming(ix.pts[from]!, 0);
    landFrames(ch, s0, src.sr, timestamp, audio.length, audio.numberOfChannels, (c, dst, place) =>
      dst.set(audio.getChannelData(c).subarray(place.src, place.src + place.count), place.dst),
    );
  }
}

type Place = NonNullable<ReturnType<typeof placeOutput>>;

/** Lands decoded frames in a block's channels (a mono output fills both). */
function landFrames(ch: Float32Array[], s0: number, sr: number, timestamp: number, frames: number, planes: number, put: (plane: number, dst: Float32Array, place: Place) => void): void {
  const place = placeOutput(timestamp, frames, sr, s0, ch[0]?.length ?? 0);
  if (!place) return;
  for (let c = 0; c < ch.length; c++) put(Math.min(c, planes - 1), ch[c]!, place);
}

function copyInto(d: AudioData, ch: Float32Array[], s0: number, sr: number): void {
  const tmp = new Float32Array(d.numberOfFrames);
  landFrames(ch, s0, sr, d.timestamp, d.numberOfFrames, d.numberOfChannels, (plane, dst, place) => {
    d.copyTo(tmp, { planeIndex: plane, format: "f32-planar" });
    dst.set(tmp.subarray(place.src, place.src + place.count), place.dst);
  });
}
