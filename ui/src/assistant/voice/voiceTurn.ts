// One voice turn with the vendor's voice assistant: the request with the
// last 24 turns, the streamed text and sound of "voice:delta", and the
// saved answer. Playback is shared, so `hush` stops every answer at once.
import { invoke, listen } from "../../core/bridge";
import { uid } from "../../core/model/uid";
import { acceptOffer } from "../paid";
import { AggError } from "../paidErrors";
import { fromBase64 } from "./pcm";
import { VoicePlayback, type PlaybackTarget } from "./playback";
import { voiceHistory, type VoiceTurnRecord } from "./rules";
import { VOICE_RATE } from "./pcm";

export interface VoiceDelta {
  job: string;
  text?: string;
  start?: boolean;
  audio?: string;
}

export interface VoiceTurnArgs {
  text: string;
  audioB64?: string;
  format?: "wav" | "";
  turns: readonly VoiceTurnRecord[];
  stream?: boolean;
  onText?(text: string): void;
  onFirstAudio?(ms: number): void;
}

export interface VoiceTurnResult {
  job: string;
  text: string;
  audio: string | null;
  pcmBytes: number;
  tokensCharged: number | null;
  creditsCharged: number;
  creditsLeft: number | null;
  done: boolean;
  firstAudioMs: number | null;
  totalMs: number;
}

let context: AudioContext | null = null;
let player: VoicePlayback | null = null;

/** The answer's audio context at 24 kHz, else at the default rate; resumed when suspended. */
export async function voiceContext(make: () => AudioContext = defaultContext): Promise<AudioContext> {
  context ??= make();
  if (context.state === "suspended") await context.resume().catch(() => undefined);
  return context;
}

function defaultContext(): AudioContext {
  try {
    return new AudioContext({ sampleRate: VOICE_RATE });
  } catch {
    return new AudioContext();
  }
}

export const voiceContextRunning = (): boolean => context?.state === "running";

export function hush(): void {
  player?.hush();
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function voiceRequest(args: Pick<VoiceTurnArgs, "text" | "audioB64" | "format" | "turns">, job: string) {
  return {
    job,
    idempotency_key: uid(),
    text: args.text,
    audio_b64: args.audioB64 ?? "",
    format: args.audioB64 ? (args.format ?? "wav") : "",
    history: voiceHistory(args.turns),
  };
}

export async function voiceTurn(args: VoiceTurnArgs, target: () => Promise<PlaybackTarget> = voiceContext): Promise<VoiceTurnResult> {
  const stream = args.stream !== false;
  const job = `voice:${uid()}`;
  const t0 = Date.now();
  let text = "";
  let firstAudioMs: number | null = null;
  let off: (() => void) | null = null;
  if (stream) {
    player ??= new VoicePlayback(await target());
    player.hush();
    const playing = player;
    off = await listen<VoiceDelta>("voice:delta", (e) => {
      const d = e.payload;
      if (!d || d.job !== job) return;
      if (d.start) text = "";
      if (typeof d.text === "string" && d.text !== "") {
        text += d.text;
        args.onText?.(text);
      }
      if (typeof d.audio === "string" && d.audio !== "" && playing.play(fromBase64(d.audio)) !== null && firstAudioMs === null) {
        firstAudioMs = Date.now() - t0;
        args.onFirstAudio?.(firstAudioMs);
      }
    });
  }
  try {
    try {
      await acceptOffer();
    } catch {
      throw new AggError(451, "legal:offer");
    }
    const req = voiceRequest(args, job);
    const reply = (stream ? await invoke<Record<string, unknown>>("voice_stream", { req, job }) : await invoke<Record<string, unknown>>("voice_say", { req })) ?? {};
    return {
      job,
      text: typeof reply.text === "string" && reply.text !== "" ? reply.text : text,
      audio: typeof reply.audio === "string" && reply.audio !== "" ? reply.audio : null,
      pcmBytes: num(reply.pcm_bytes) ?? 0,
      tokensCharged: num(reply.tokens_charged),
      creditsCharged: num(reply.credits_charged) ?? 0,
      creditsLeft: num(reply.credits_left),
      done: reply.done !== false,
      firstAudioMs,
      totalMs: Date.now() - t0,
    };
  } finally {
    off?.();
  }
}

export const voiceSave = (job: string): Promise<string> => invoke<string>("voice_save", { job });

/** For tests. */
export function resetVoiceForTests(): void {
  context = null;
  player = null;
}
