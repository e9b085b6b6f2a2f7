// Dictation into the composer: the microphone's blocks go to a WAV file on
// disk half a second at a time, in order; at the stop the file is
// transcribed by the user's own server or the vendor's paid service, and
// deleted when the dictation ends. A failed transcription keeps the file
// for "Повторить".
import { invoke } from "../../core/bridge";
import { desktopApi } from "../../core/native/desktop";
import { aggApi } from "../../core/native/agg";
import { uid } from "../../core/model/uid";
import { currentLanguage } from "../../core/texts";
import { abortJob, acceptOffer } from "../paid";
import { AggError } from "../paidErrors";
import { setBalance } from "../paidMoney";
import { floatTo16, joinBlocks, pcmBytes, toBase64 } from "./pcm";
import { openRecorder } from "./recordClip";
import { armLimit, Chunker, isShort, LevelMeter, peaksOf, realClock, type Clock } from "./rules";

export type DictationResult =
  | { text: string; via: string; charged: number; tokens: number | null; seconds: number | null; cancelled?: undefined; short?: undefined }
  | { text: ""; cancelled: true }
  | { text: ""; short: true };

export interface DictationSettings {
  sttServer?: unknown;
}

export interface RecorderCommands {
  start(id: string, rate: number, channels: number): Promise<unknown>;
  chunk(id: string, base64: string): Promise<unknown>;
  finish(id: string): Promise<{ path: string; bytes: number; duration: number } | null>;
  cancel(id: string): Promise<unknown>;
}

export const nativeRecorder: RecorderCommands = {
  start: (id, rate, channels) => desktopApi.recStart(id, rate, channels),
  chunk: (id, base64) => desktopApi.recChunk(id, base64),
  finish: (id) => desktopApi.recFinish(id),
  cancel: (id) => desktopApi.recCancel(id),
};

export const ownServer = (settings: DictationSettings): string => (typeof settings.sttServer === "string" ? settings.sttServer.trim() : "");

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** The recording as text: the user's own server when named, else the paid service. */
export async function transcribe(path: string, id: string, settings: DictationSettings, idempotencyKey: string): Promise<DictationResult> {
  const server = ownServer(settings);
  if (server) {
    const r = await invoke<{ text?: unknown; via?: unknown }>("stt_transcribe", { path, baseUrl: server, job: `stt:${id}`, language: currentLanguage() });
    return { text: typeof r?.text === "string" ? r.text.trim() : "", via: typeof r?.via === "string" ? r.via : "own", charged: 0, tokens: null, seconds: null };
  }
  try {
    await acceptOffer();
  } catch {
    throw new AggError(451, "legal:offer");
  }
  const r = (await aggApi.audio({ idempotency_key: idempotencyKey, kind: "transcribe", model: "asr", params: {}, audio_ref: path, format: "wav" })) ?? {};
  if (r.credits_left !== undefined) setBalance(r.credits_left);
  return {
    text: typeof r.text === "string" ? r.text.trim() : "",
    via: "service",
    charged: num(r.credits_charged) ?? 0,
    tokens: num(r.tokens_charged),
    seconds: num(r.seconds),
  };
}

export interface SessionDeps {
  rec: RecorderCommands;
  transcribe(path: string, id: string): Promise<DictationResult>;
  abort(key: string): Promise<unknown>;
  clock: Clock;
  /** Closes the microphone and the audio context. */
  close(): void;
  /** Called when the limit stops the recording by itself. */
  onLimit?(): void;
}

/** One dictation from the first block to the deleted file; the audio side only feeds it blocks. */
export class DictationSession {
  readonly meter = new LevelMeter();
  failed = false;
  private queue: Promise<void> = Promise.resolve();
  private readonly chunker: Chunker;
  private path: string | null = null;
  private stopping: Promise<DictationResult> | null = null;
  private cancelled = false;
  private readonly disarm: () => void;

  constructor(
    readonly id: string,
    readonly rate: number,
    private readonly deps: SessionDeps,
  ) {
    this.chunker = new Chunker(rate, (blocks) => this.append(blocks));
    this.meter.reset(deps.clock.now());
    this.disarm = armLimit(deps.clock, () => deps.onLimit?.());
  }

  /** The recorder's file is opened before the first block is taken. */
  open(): Promise<unknown> {
    return this.deps.rec.start(this.id, this.rate, 1);
  }

  push(block: Float32Array): void {
    if (this.stopping || this.cancelled) return;
    this.meter.push(peaksOf(block, this.rate));
    this.chunker.push(block);
  }

  seconds(): number {
    return this.meter.startedAt === null ? 0 : (this.deps.clock.now() - this.meter.startedAt) / 1000;
  }

  private append(blocks: Float32Array[]): void {
    const data = toBase64(pcmBytes(floatTo16(joinBlocks(blocks))), 8192);
    this.queue = this.queue.then(async () => {
      if (this.failed) return;
      try {
        await this.deps.rec.chunk(this.id, data);
      } catch {
        // What was written stays; the rest of this recording is dropped.
        this.failed = true;
      }
    });
  }

  /** Ends the recording and transcribes it; a second call answers the same result. */
  stop(): Promise<DictationResult> {
    this.stopping ??= this.finish();
    return this.stopping;
  }

  private async finish(): Promise<DictationResult> {
    this.disarm();
    this.chunker.end();
    this.deps.close();
    await this.queue;
    const done = await this.deps.rec.finish(this.id).catch(() => null);
    this.meter.reset(null);
    if (this.cancelled) return { text: "", cancelled: true };
    if (!done?.path || isShort(done.duration)) {
      void this.deps.rec.cancel(this.id).catch(() => undefined);
      return { text: "", short: true };
    }
    this.path = done.path;
    return this.retry();
  }

  /** Transcribes the kept file again; the file is deleted once a transcription succeeds. */
  async retry(): Promise<DictationResult> {
    if (!this.path || this.cancelled) return { text: "", cancelled: true };
    let result: DictationResult;
    try {
      result = await this.deps.transcribe(this.path, this.id);
    } catch (e) {
      if (this.cancelled) return { text: "", cancelled: true };
      throw e;
    }
    if (this.cancelled) return { text: "", cancelled: true };
    this.discard();
    return result;
  }

  /** Throws the dictation away, also while it is being transcribed. */
  cancel(): void {
    if (this.cancelled) return;
    this.cancelled = true;
    this.disarm();
    this.deps.close();
    this.meter.reset(null);
    void this.deps.abort(`stt:${this.id}`);
    this.discard();
  }

  private discard(): void {
    this.path = null;
    // After the queue, so no chunk lands on a file already gone.
    void this.queue.then(() => this.deps.rec.cancel(this.id)).catch(() => undefined);
  }
}

export interface Dictation {
  session: DictationSession;
  stop(): Promise<DictationResult>;
  retry(): Promise<DictationResult>;
  cancel(): void;
}

/** Opens the microphone and starts recording at once. */
export async function startDictation(o: { settings: DictationSettings; onLimit?(): void; rec?: RecorderCommands; clock?: Clock }): Promise<Dictation> {
  const { ctx, node, close } = await openRecorder();
  const id = uid();
  const idem = uid();
  const session = new DictationSession(id, ctx.sampleRate, {
    rec: o.rec ?? nativeRecorder,
    transcribe: (path, rid) => transcribe(path, rid, o.settings, idem),
    abort: abortJob,
    clock: o.clock ?? realClock,
    close,
    onLimit: () => o.onLimit?.(),
  });
  try {
    await session.open();
  } catch (e) {
    close();
    throw e;
  }
  node.port.onmessage = (e: MessageEvent<{ type: string; data?: Float32Array }>) => {
    if (e.data?.type === "pcm" && e.data.data) session.push(e.data.data);
  };
  node.port.postMessage({ type: "begin", at: ctx.currentTime });
  return { session, stop: () => session.stop(), retry: () => session.retry(), cancel: () => session.cancel() };
}
