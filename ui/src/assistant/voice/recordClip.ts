// A clip of the user's voice kept in memory for a voice turn: the "qn-rec"
// worklet on the chosen microphone, every block kept, a level that falls
// back slowly, and at the stop a WAV file with its base 64 and address.
import { t } from "../../core/texts";
import { captureMic, type MicCapture } from "../../media/audio/mic";
import { floatTo16, joinBlocks, pcmBytes, toBase64, wavFile } from "./pcm";
import { loadRecWorklet, REC_WORKLET } from "./worklet";

export interface Clip {
  bytes: Uint8Array;
  base64: string;
  format: "wav";
  seconds: number;
  url: string;
}

export interface ClipRecording {
  rate: number;
  level(): number;
  seconds(): number;
  stop(): Clip | null;
  cancel(): void;
}

/** A microphone failure in the user's words, by the error's name. */
export function micErrorText(e: unknown): string {
  const name = (e as { name?: unknown } | null)?.name;
  if (name === "NotAllowedError" || name === "SecurityError") return t("voice.mic.denied");
  if (name === "NotFoundError" || name === "OverconstrainedError") return t("voice.mic.missing");
  if (name === "NotReadableError" || name === "AbortError") return t("voice.mic.busy");
  return t("voice.mic.failed", { v0: (e as { message?: unknown } | null)?.message ?? String(e) });
}

const peak = (block: Float32Array): number => block.reduce((m, v) => Math.max(m, Math.abs(v)), 0);

/** Wraps blocks into the clip; null when nothing was heard. */
export function clipOf(blocks: readonly Float32Array[], rate: number, makeUrl: (blob: Blob) => string = (b) => URL.createObjectURL(b)): Clip | null {
  const samples = joinBlocks(blocks);
  if (samples.length === 0) return null;
  const bytes = wavFile(pcmBytes(floatTo16(samples)), rate, 1);
  return { bytes, base64: toBase64(bytes, 32_768), format: "wav", seconds: samples.length / rate, url: makeUrl(new Blob([bytes as BlobPart], { type: "audio/wav" })) };
}

/** The chosen microphone through the "qn-rec" worklet, silent to the speakers; `close` ends all of it once. */
export async function openRecorder(): Promise<{ ctx: AudioContext; node: AudioWorkletNode; close(): void }> {
  const ctx = new AudioContext();
  let mic: MicCapture;
  try {
    mic = await captureMic(ctx, { processing: "voice" });
  } catch (e) {
    void ctx.close();
    throw new Error(micErrorText(e));
  }
  let node: AudioWorkletNode;
  try {
    await loadRecWorklet(ctx);
    node = new AudioWorkletNode(ctx, REC_WORKLET, { numberOfInputs: 1, numberOfOutputs: 1 });
  } catch (e) {
    mic.close();
    void ctx.close();
    throw new Error(t("voice.worklet_failed", { v0: e instanceof Error ? e.message : String(e) }));
  }
  const silent = ctx.createGain();
  silent.gain.value = 0;
  (mic.node ?? mic.source).connect(node);
  node.connect(silent).connect(ctx.destination);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    node.port.postMessage({ type: "stop" });
    node.disconnect();
    mic.close();
    void ctx.close();
  };
  return { ctx, node, close };
}

export async function recordClip(o: { onLevel?(level: number): void } = {}): Promise<ClipRecording> {
  const { ctx, node, close } = await openRecorder();
  const blocks: Float32Array[] = [];
  let count = 0;
  let level = 0;
  node.port.onmessage = (e: MessageEvent<{ type: string; data?: Float32Array }>) => {
    if (e.data?.type !== "pcm" || !e.data.data) return;
    blocks.push(e.data.data);
    count += e.data.data.length;
    level = Math.max(level * 0.7, peak(e.data.data));
    o.onLevel?.(level);
  };
  node.port.postMessage({ type: "begin", at: ctx.currentTime });
  return {
    rate: ctx.sampleRate,
    level: () => level,
    seconds: () => count / ctx.sampleRate,
    stop: () => {
      close();
      return clipOf(blocks, ctx.sampleRate);
    },
    cancel: close,
  };
}
