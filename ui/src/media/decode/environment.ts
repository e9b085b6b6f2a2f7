// The pool's environment in the web view: the platform's decoder classes,
// the copy worker for plane copies and range reads (the page's own fetch
// when the worker is off), the encoder tool's proxies and the engine's
// source uploads.
import { makeProxy, proxyUrl } from "../../core/media/mediaApi";
import { copyFramePlanes, readRange } from "../workers";
import type { WcEngine } from "./decoderSlot";
import type { DecoderClass } from "./material";
import { rangeRead, type RangeReader } from "./rangeRead";
import type { ProxyKind } from "./routes";
import { wcAvailable, type WcEnv } from "./wcPool";

/** The source uploads of the render engine that the pool uses. */
export interface EngineSources {
  src_from_fmt(handle: number, frame: VideoFrame, flag: number): ArrayLike<number> | undefined;
  src_yuv(
    handle: number,
    bytes: Uint8Array,
    formatClass: number,
    w: number,
    h: number,
    offsets: Uint32Array,
    strides: Uint32Array,
    matrix: number,
    fullRange: boolean,
    tenBit: boolean,
  ): unknown;
}

/** The pool's view of the engine: uploads that answer whether they worked. */
export function poolEngine(engine: EngineSources): WcEngine {
  return {
    copyFrame(handle, frame) {
      try {
        const size = engine.src_from_fmt(handle, frame, 0);
        return !!size && (size[0] ?? 0) > 0;
      } catch {
        return false;
      }
    },
    copyYuv(handle, bytes, cls, w, h, offsets, strides, matrix, full, ten) {
      try {
        const r = engine.src_yuv(handle, bytes, cls, w, h, Uint32Array.from(offsets), Uint32Array.from(strides), matrix, full, ten);
        return r !== false;
      } catch {
        return false;
      }
    },
  };
}

/** Range reads in the copy worker, on the page when it is off. */
export const workerReader: RangeReader = async (url, a, b) => (await readRange(url, a, b)) ?? rangeRead(url, a, b);

/** One proxy through the encoder tool: a view proxy or an editing proxy for scrubbing; the signal cancels its job. */
export function buildProxy(path: string, kind: ProxyKind, onRatio: (ratio: number) => void, signal?: AbortSignal): Promise<string> {
  const job = makeProxy({ path, view: kind === "view" }, onRatio);
  const cancel = () => void job.cancel();
  if (signal?.aborted) cancel();
  else signal?.addEventListener("abort", cancel, { once: true });
  return job.promise.then((r) => r.path).finally(() => signal?.removeEventListener("abort", cancel));
}

/** The environment of this web view, or null when it has no decoders. */
export function webEnvironment(engine: WcEngine): WcEnv | null {
  if (!wcAvailable()) return null;
  return {
    VideoDecoder: globalThis.VideoDecoder as unknown as DecoderClass,
    EncodedVideoChunk: globalThis.EncodedVideoChunk as never,
    planes: copyFramePlanes,
    read: workerReader,
    engine,
    makeProxy: buildProxy,
    urlOf: proxyUrl,
    now: () => performance.now(),
  };
}
