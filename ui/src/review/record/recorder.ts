// The walkthrough recorder: the microphone (with its saved gain) mixed with
// the playing video's own sound into one recording (the page's own encoder,
// whose pauses cut the sound exactly, else the web view's media recorder),
// and a clock that stands still while paused, on the time the sound itself
// follows where the sink has one. Microphone failures only leave the voice out.
import { logAction } from "../../core/actionlog";
import { translate } from "../../core/texts";
import { elementTap } from "../../media/audio/chain";
import { sharedContext } from "../../media/audio/context";
import { captureMic, micConstraints, openMic as askMic, type MicCapture } from "../../media/audio/mic";
import { pageEncoderAvailable, startPageEncoder, type RecordSink } from "./pageEncoder";

export const REC_BITRATE = 128_000;
export const REC_SLICE_MS = 1000;
const STOP_WAIT_MS = 10_000;
const RESUME_WAIT_MS = 2000;
const FORMATS = ["audio/webm;codecs=opus", "audio/webm"];

export interface Recorder {
  /** Seconds recorded, the pauses left out, from the clock's start. */
  elapsed(): number;
  pause(): void;
  resume(): void;
  paused(): boolean;
  /** The level of the video's sound in the mix, 0..1. */
  setLevel(level: number): void;
  readonly hasOriginal: boolean;
  readonly hasVoice: boolean;
  readonly mime: string;
  cancel(): void;
  /** The recorded sound, or the reason text it failed with. */
  stop(): Promise<{ ok: true; blob: Blob } | { ok: false; reason: string }>;
}

export interface RecorderStart {
  /** The video whose sound goes into the mix, when it plays one. */
  video: HTMLMediaElement | null;
  level: number;
  /** Where the clock starts: the earlier end for a continuation. */
  startAt: number;
  now?: () => number;
}

export type Started = { ok: true; recorder: Recorder; notes: string[] } | { ok: false; reason: string };

/** The named text of a microphone failure. */
export function micErrorText(e: unknown): string {
  const name = e instanceof Error || (typeof e === "object" && e !== null) ? String((e as { name?: unknown }).name ?? "") : "";
  const message = e instanceof Error ? e.message : String(e);
  if (name === "NotAllowedError" || name === "SecurityError" || name === "PermissionDeniedError") return translate("mic.denied");
  if (name === "NotFoundError" || name === "OverconstrainedError" || name === "DevicesNotFoundError") return translate("mic.missing");
  if (name === "NotReadableError" || name === "TrackStartError" || name === "AbortError") return translate("mic.busy");
  if (name === "AudioWorkletError" || /worklet|audio ?context/i.test(message)) return translate("mic.engine", { v0: message });
  return translate("mic.other", { v0: message || name });
}

/** The first format the web view records, else its own default (""). */
export function recordFormat(supported: (mime: string) => boolean): string {
  return FORMATS.find((f) => supported(f)) ?? "";
}

/** A clock of recorded seconds that stands while paused. */
export function pausableClock(startAt: number, now: () => number) {
  let base = startAt;
  let since: number | null = now();
  return {
    elapsed: () => base + (since === null ? 0 : (now() - since) / 1000),
    pause() {
      if (since === null) return;
      base += (now() - since) / 1000;
      since = null;
    },
    resume() {
      if (since === null) since = now();
    },
    paused: () => since === null,
  };
}

async function openMic(ctx: AudioContext | null): Promise<{ mic: MicCapture | null; raw: MediaStream | null }> {
  try {
    if (ctx) return { mic: await captureMic(ctx, { processing: "voice" }), raw: null };
    return { mic: null, raw: await askMic({ audio: micConstraints("voice", null, 0) }) };
  } catch (e) {
    logAction("review", "warn", "rec.mic_failed", { text: micErrorText(e) });
    return { mic: null, raw: null };
  }
}

/** The video's sound: its captured stream where the element offers one, else the graph's copy of it. */
function videoSound(ctx: AudioContext, el: HTMLMediaElement | null): AudioNode | null {
  if (!el) return null;
  const capture = (el as HTMLMediaElement & { captureStream?: () => MediaStream }).captureStream;
  if (typeof capture === "function") {
    try {
      const stream = capture.call(el);
      if (stream.getAudioTracks().length === 0) return null;
      return ctx.createMediaStreamSource(stream);
    } catch {
      return null;
    }
  }
  return elementTap(ctx, el);
}

/** The browser's own media recorder over the mixed stream; null where it cannot record here. */
function mediaRecorderSink(stream: MediaStream): RecordSink | null {
  if (typeof MediaRecorder === "undefined") return null;
  const mime = recordFormat((m) => MediaRecorder.isTypeSupported?.(m) ?? false);
  let media: MediaRecorder;
  try {
    media = new MediaRecorder(stream, { ...(mime ? { mimeType: mime } : {}), audioBitsPerSecond: REC_BITRATE });
    media.start(REC_SLICE_MS);
  } catch {
    return null;
  }
  const chunks: Blob[] = [];
  let failed = false;
  media.ondataavailable = (e) => e.data.size > 0 && chunks.push(e.data);
  media.onerror = () => (failed = true);
  return {
    mime: media.mimeType || mime,
    pause: () => media.state === "recording" && media.pause(),
    resume: () => media.state === "paused" && media.resume(),
    cancel() {
      media.ondataavailable = null;
      if (media.state !== "inactive") media.stop();
    },
    stop: () =>
      new Promise((resolve) => {
        const timer = setTimeout(() => finish(), STOP_WAIT_MS);
        const finish = () => {
          clearTimeout(timer);
          if (failed) return resolve({ ok: false, reason: translate("rec.broke") });
          resolve({ ok: true, blob: new Blob(chunks, { type: media.mimeType || mime || "audio/webm" }) });
        };
        media.onstop = finish;
        if (media.state === "inactive") finish();
        else media.stop();
      }),
  };
}

const bounded = <T,>(p: Promise<T>, ms: number): Promise<T | undefined> => Promise.race([p, new Promise<undefined>((r) => setTimeout(() => r(undefined), ms))]);

export async function startRecorder(o: RecorderStart): Promise<Started> {
  const canRecord = typeof MediaRecorder !== "undefined" || pageEncoderAvailable();
  if (!canRecord) return { ok: false, reason: translate("rec.cant_record") };
  const notes: string[] = [];
  const ctx = sharedContext();
  if (ctx && ctx.state === "suspended") await bounded(ctx.resume().catch(() => undefined), RESUME_WAIT_MS);
  const { mic, raw } = await openMic(ctx);
  if (!mic && !raw) notes.push(translate("rec.no_mic"));
  const original = ctx ? videoSound(ctx, o.video) : null;
  if (o.video && !original) notes.push(translate("rec.no_original"));
  if (!mic && !raw && !original) return { ok: false, reason: translate("rec.silent") };

  let mix: AudioNode | null = null;
  let gain: GainNode | null = null;
  try {
    if (!ctx) throw new Error("no audio context");
    mix = ctx.createGain();
    if (original) {
      gain = ctx.createGain();
      gain.gain.value = Math.min(1, Math.max(0, o.level));
      original.connect(gain);
      gain.connect(mix);
    }
    if (mic) (mic.node ?? mic.source).connect(mix);
  } catch {
    mix = null;
    gain = null;
    if (original) notes.push(translate("rec.no_mix"));
  }
  const closeInputs = () => {
    try {
      if (original && gain) original.disconnect(gain);
    } catch {
      // already apart
    }
    gain?.disconnect();
    mix?.disconnect();
    mic?.close();
    for (const tr of raw?.getTracks() ?? []) tr.stop();
  };

  let sink: RecordSink | null = null;
  let dest: MediaStreamAudioDestinationNode | null = null;
  if (ctx && mix) {
    // The page's own encoder first: WebKit's media recorder (working where
    // GStreamer's transcoding elements are installed) keeps the paused span
    // in the sound's timeline, so a pause would not hold.
    if (pageEncoderAvailable()) sink = await startPageEncoder(ctx, mix, REC_BITRATE).catch(() => null);
    if (!sink) {
      dest = ctx.createMediaStreamDestination();
      mix.connect(dest);
      sink = mediaRecorderSink(dest.stream);
      if (!sink) {
        mix.disconnect(dest);
        dest = null;
      }
    }
  } else {
    const tracks = mic?.stream ?? raw;
    if (tracks) sink = mediaRecorderSink(tracks);
  }
  if (!sink) {
    closeInputs();
    return { ok: false, reason: translate("rec.cant_record") };
  }
  const s = sink;
  const clock = pausableClock(o.startAt, o.now ?? s.now ?? (() => performance.now()));
  const release = () => {
    dest?.disconnect();
    closeInputs();
  };
  const recorder: Recorder = {
    elapsed: clock.elapsed,
    pause() {
      if (clock.paused()) return;
      clock.pause();
      s.pause();
    },
    resume() {
      if (!clock.paused()) return;
      clock.resume();
      s.resume();
    },
    paused: clock.paused,
    setLevel(level) {
      if (gain) gain.gain.value = Math.min(1, Math.max(0, level));
    },
    hasOriginal: !!original && !!gain,
    hasVoice: !!mic || !!raw,
    mime: s.mime,
    cancel() {
      s.cancel();
      release();
    },
    async stop() {
      clock.pause();
      const got = await s.stop();
      release();
      if (!got.ok) return { ok: false, reason: got.reason || translate("rec.empty") };
      return got.blob.size > 0 ? got : { ok: false, reason: translate("rec.empty") };
    },
  };
  return { ok: true, recorder, notes };
}
