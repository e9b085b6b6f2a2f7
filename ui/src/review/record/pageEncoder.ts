// The mix is taken from the audio graph as samples, encoded to Opus with
// WebCodecs and written as WebM in the page: WebKitGTK's media recorder
// needs GStreamer pieces many systems lack, and where it runs its pause
// leaves the paused span in the sound. Pauses, resumes and the stop are
// cut at the context's own frames, the clock the recorder shows, so the
// sound and the shown time agree however late the audio thread hands its
// blocks over.
import { REC_PCM_MODULE } from "../../media/audio/modules";
import { createNode } from "../../media/audio/worklets";
import { opusHead, opusPacketNs, writeOpusWebm, type OpusPacket } from "./webm";

const OPUS_RATE = 48000;
const END_WAIT_MS = 5000;

export interface RecordSink {
  readonly mime: string;
  /** The clock its sound follows, in ms, where it differs from the page's. */
  readonly now?: () => number;
  pause(): void;
  resume(): void;
  stop(): Promise<{ ok: true; blob: Blob } | { ok: false; reason: string }>;
  cancel(): void;
}

export const pageEncoderAvailable = (): boolean => typeof AudioEncoder !== "undefined" && typeof AudioData !== "undefined";

/** Linear resampling that keeps its place across blocks. */
export function resampler(from: number, to: number) {
  const step = from / to;
  let pos = 0;
  let last = 0;
  return (block: Float32Array): Float32Array<ArrayBuffer> => {
    if (from === to) return Float32Array.from(block);
    const out: number[] = [];
    // `pos` counts in input frames from the sample before the block (`last`).
    while (pos < block.length) {
      const i = Math.floor(pos);
      const k = pos - i;
      const a = i === 0 ? last : block[i - 1]!;
      const b = block[i]!;
      out.push(a + (b - a) * k);
      pos += step;
    }
    pos -= block.length;
    last = block[block.length - 1] ?? last;
    return Float32Array.from(out);
  };
}

/** A recorded stretch in context frames; `to` is null while it runs. */
export interface Span {
  from: number;
  to: number | null;
}

/** The samples of a block starting at context frame `frame` that fall inside the spans. */
export function keptPart(block: Float32Array, frame: number, spans: readonly Span[]): Float32Array {
  const parts: Float32Array[] = [];
  for (const s of spans) {
    const a = Math.max(0, s.from - frame);
    const b = Math.min(block.length, (s.to ?? Infinity) - frame);
    if (b > a) parts.push(block.subarray(a, b));
  }
  if (parts.length === 1) return parts[0]!;
  const out = new Float32Array(parts.reduce((n, x) => n + x.length, 0));
  let at = 0;
  for (const x of parts) (out.set(x, at), (at += x.length));
  return out;
}

/** Records what reaches `input` of the context: the sink to stop. */
export async function startPageEncoder(ctx: AudioContext, input: AudioNode, bitrate: number): Promise<RecordSink> {
  const node = await createNode(ctx, REC_PCM_MODULE, "qn-rec-pcm", { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
  const silent = ctx.createGain();
  silent.gain.value = 0;
  input.connect(node);
  node.connect(silent);
  silent.connect(ctx.destination);

  const packets: OpusPacket[] = [];
  // Packets are placed end to end by their own lengths: the encoder's
  // timestamps follow the input blocks, not the packets it cuts from them.
  let packedUs = 0;
  let head: Uint8Array | null = null;
  let failed: string | null = null;
  const encoder = new AudioEncoder({
    output: (chunk, meta) => {
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      packets.push({ ts: packedUs, data });
      try {
        packedUs += opusPacketNs(data) / 1000;
      } catch {
        packedUs += (chunk.duration ?? 20_000) || 20_000;
      }
      const d = meta?.decoderConfig?.description;
      if (!head && d) head = new Uint8Array(d instanceof ArrayBuffer ? d : (d as ArrayBufferView).buffer.slice(0));
    },
    error: (e) => (failed = e.message),
  });
  encoder.configure({ codec: "opus", sampleRate: OPUS_RATE, numberOfChannels: 1, bitrate });
  const resample = resampler(ctx.sampleRate, OPUS_RATE);
  let frames = 0;
  const frameNow = () => Math.round(ctx.currentTime * ctx.sampleRate);
  const spans: Span[] = [{ from: frameNow(), to: null }];
  const open = () => spans[spans.length - 1]!.to === null;
  const close = () => {
    if (open()) spans[spans.length - 1]!.to = Math.max(spans[spans.length - 1]!.from, frameNow());
  };
  node.port.onmessage = (e) => {
    const m = e.data as { type: string; data?: Float32Array; frame?: number };
    if (m.type !== "pcm" || !m.data || encoder.state !== "configured") return;
    const kept = keptPart(m.data, m.frame ?? 0, spans);
    if (kept.length === 0) return;
    const pcm = resample(kept);
    if (pcm.length === 0) return;
    const data = new AudioData({ format: "f32-planar", sampleRate: OPUS_RATE, numberOfFrames: pcm.length, numberOfChannels: 1, timestamp: Math.round((frames * 1e6) / OPUS_RATE), data: pcm });
    frames += pcm.length;
    encoder.encode(data);
    data.close();
  };
  const release = () => {
    input.disconnect(node);
    node.disconnect();
    silent.disconnect();
  };
  return {
    mime: "audio/webm;codecs=opus",
    now: () => ctx.currentTime * 1000,
    pause: close,
    resume() {
      if (!open()) spans.push({ from: frameNow(), to: null });
    },
    cancel() {
      release();
      if (encoder.state !== "closed") encoder.close();
    },
    async stop() {
      // The worklet hands over what it holds, then the encoder gives its last packets.
      close();
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, END_WAIT_MS);
        const prev = node.port.onmessage;
        node.port.onmessage = (e) => {
          prev?.call(node.port, e);
          if ((e.data as { type?: string }).type === "ended") (clearTimeout(timer), resolve());
        };
        node.port.postMessage({ type: "end" });
      });
      release();
      try {
        await encoder.flush();
      } catch (e) {
        failed ??= e instanceof Error ? e.message : String(e);
      }
      if (encoder.state !== "closed") encoder.close();
      if (failed) return { ok: false, reason: failed };
      if (packets.length === 0 || frames === 0) return { ok: false, reason: "" };
      const id = head && String.fromCharCode(...(head as Uint8Array).subarray(0, 8)) === "OpusHead" ? head : opusHead(1, OPUS_RATE);
      const bytes = writeOpusWebm(packets, id, 1, frames / OPUS_RATE);
      return { ok: true, blob: new Blob([bytes.slice().buffer as ArrayBuffer], { type: "audio/webm;codecs=opus" }) };
    },
  };
}
