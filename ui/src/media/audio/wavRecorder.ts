// A microphone recording into a WAV file of the native side: the recording
// chain's output as 16-bit mono PCM, streamed in half-second chunks, each
// sent once the one before was taken.
import { bytesToBase64 } from "../../core/media/base64";
import { desktopApi, type RecFinish } from "../../core/native/desktop";
import { captureMic } from "./mic";
import { PCM16_MODULE } from "./modules";
import { createNode } from "./worklets";

export interface WavRecording {
  /** The file's path once the native side opened it. */
  path: string;
  /** Ends the recording: the last chunk sent, the header completed. */
  finish(): Promise<RecFinish>;
  /** Drops the recording and its file. */
  cancel(): Promise<void>;
}

let serial = 0;
const freshId = () => `rec-${Date.now().toString(36)}-${(serial++).toString(36)}-${Math.random().toString(36).slice(2, 8)}`;

export async function startWavRecording(o: { processing: "raw" | "voice"; deviceId?: string | null } = { processing: "voice" }): Promise<WavRecording> {
  const Make = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
  if (!Make) throw new Error("no Web Audio");
  const ctx = new Make();
  const id = freshId();
  let capture: Awaited<ReturnType<typeof captureMic>> | null = null;
  try {
    capture = await captureMic(ctx, { processing: o.processing, ...(o.deviceId !== undefined ? { deviceId: o.deviceId } : {}) });
    const path = await desktopApi.recStart(id, ctx.sampleRate, 1);
    const tap = await createNode(ctx, PCM16_MODULE, "qn-pcm16", { numberOfInputs: 1, numberOfOutputs: 1, channelCount: 1, channelCountMode: "explicit" });
    let queue: Promise<unknown> = Promise.resolve();
    let failure: unknown = null;
    let flushed: () => void = () => undefined;
    const done = new Promise<void>((resolve) => (flushed = resolve));
    tap.port.onmessage = (e: MessageEvent) => {
      if (e.data instanceof ArrayBuffer) {
        const b64 = bytesToBase64(new Uint8Array(e.data));
        queue = queue.then(() => desktopApi.recChunk(id, b64)).catch((err: unknown) => void (failure ??= err));
      } else if ((e.data as { done?: boolean }).done) {
        flushed();
      }
    };
    (capture.node ?? capture.source).connect(tap);
    tap.connect(ctx.destination);
    const mic = capture;
    const close = () => {
      mic.close();
      tap.disconnect();
      void ctx.close().catch(() => undefined);
    };
    return {
      path,
      async finish() {
        tap.port.postMessage({ type: "flush" });
        await done;
        close();
        await queue;
        if (failure) {
          await desktopApi.recCancel(id).catch(() => undefined);
          throw failure;
        }
        return desktopApi.recFinish(id);
      },
      async cancel() {
        close();
        await queue;
        await desktopApi.recCancel(id).catch(() => undefined);
      },
    };
  } catch (e) {
    capture?.close();
    void ctx.close().catch(() => undefined);
    await desktopApi.recCancel(id).catch(() => undefined);
    throw e;
  }
}
