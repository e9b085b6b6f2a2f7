// The media workers as chunks of the interface build, served from the
// program's own origin, each with its page-thread fallback.
import { columns, type Bucketing } from "./waveform";
import { hueTable } from "../montage/effects/hueTable";
import { shrinkWith, type ShrinkOptions } from "./refShrink";
import { workerClient } from "./workers/client";
import { wantsCors } from "../core/media/preload";

type ColsOut = { type: "cols"; id: number; cols: Float32Array } | { type: "miss"; id: number; key: string };

const hasWorkers = typeof Worker !== "undefined";
const needWorkers = () => {
  if (!hasWorkers) throw new Error("no workers");
};

// Each `new Worker(new URL(…))` is written out whole so that the bundler sees
// a worker and builds it, rather than copying its source as a file the web
// view cannot run.
const wave = workerClient<unknown, ColsOut>(() => {
  needWorkers();
  return new Worker(new URL("./workers/waveform.worker.ts", import.meta.url), { type: "module" });
}, (a) => a.id);
const hue = workerClient<unknown, { key: string; rgba: Uint8Array | null }>(() => {
  needWorkers();
  return new Worker(new URL("./workers/hue.worker.ts", import.meta.url), { type: "module" });
}, (a) => a.key);
const shrink = workerClient<unknown, { id: number; out?: string; error?: string }>(() => {
  needWorkers();
  return new Worker(new URL("./workers/shrink.worker.ts", import.meta.url), { type: "module" });
}, (a) => a.id);
// The copy worker is not built as a worker yet: the decoder pool's planes and
// range reads stay on the page until the pool is run against it.
const copy = workerClient<unknown, { id: number; ok: boolean; buf?: ArrayBuffer; layout?: { offset: number; stride: number }[]; size?: number; error?: string }>(() => {
  throw new Error("copy worker off");
}, (a) => a.id);

let nextId = 1;
const posted = new Set<string>();

/** Waveform columns from the worker (peaks posted once per key), or on the page when it is off. */
export async function waveColumns(key: string, peaks: readonly number[], b: Bucketing): Promise<Float32Array> {
  for (let attempt = 0; attempt < 2; attempt++) {
    if (!posted.has(key)) {
      wave.post({ type: "peaks", key, peaks });
      posted.add(key);
    }
    const id = nextId++;
    const answer = await wave.request({ type: "cols", id, key, i0: b.c0, i1: b.c1, step: b.step, per: b.pps }, id);
    if (!answer) break;
    if (answer.type === "cols") return answer.cols;
    posted.delete(key); // the worker forgot the peaks: post them again
  }
  return columns(peaks, b);
}

/** The review hue table (on the page once the worker is off), or null for curves it cannot use. */
export async function hueLut(key: string, t: { hue: number[]; sat: number[]; lum: number[] }): Promise<Uint8Array | null> {
  const answer = await hue.request({ key, t }, key);
  return answer ? answer.rgba : hue.disabled ? hueTable(t) : null;
}

async function shrinkOnPage(src: string, opts: ShrinkOptions): Promise<string> {
  const img = new Image();
  // Without CORS a file's picture taints the canvas and the JPEG cannot be read back.
  if (wantsCors(src)) img.crossOrigin = "anonymous";
  img.src = src;
  await img.decode();
  const long = Math.max(img.naturalWidth, img.naturalHeight);
  const out = await shrinkWith(
    long,
    async (side, quality) => {
      const k = side / long;
      const canvas = document.createElement("canvas");
      canvas.width = Math.max(1, Math.round(img.naturalWidth * k));
      canvas.height = Math.max(1, Math.round(img.naturalHeight * k));
      const g = canvas.getContext("2d");
      if (!g) return null;
      g.fillStyle = "#fff";
      g.fillRect(0, 0, canvas.width, canvas.height);
      g.imageSmoothingQuality = "high";
      g.drawImage(img, 0, 0, canvas.width, canvas.height);
      return canvas.toDataURL("image/jpeg", quality);
    },
    opts,
  );
  return out ?? src;
}

/** A reference picture shrunk to a JPEG data URL within its budget. */
export async function shrinkReference(src: string, opts: ShrinkOptions = {}): Promise<string> {
  const offscreen = typeof OffscreenCanvas !== "undefined";
  const id = nextId++;
  const answer = offscreen ? await shrink.request({ id, src, opts }, id) : null;
  if (answer?.out) return answer.out;
  return shrinkOnPage(src, opts);
}

/** Stops the shrink worker (tests kill it midway); its waiting requests shrink on the page. */
export const stopShrinkWorker = (): number => shrink.terminate();

/** A decoded frame's planes copied off the page thread; null when the worker is off (use the element path). */
export async function copyFramePlanes(frame: VideoFrame): Promise<{ buf: ArrayBuffer; layout: { offset: number; stride: number }[] } | null> {
  const id = nextId++;
  const answer = await copy.request({ id, frame }, id, [frame as unknown as Transferable]);
  return answer?.ok && answer.buf && answer.layout ? { buf: answer.buf, layout: answer.layout } : null;
}

/** Bytes [a, b) of an asset URL read in the worker; null when the worker is off, the read's error when it fails. */
export async function readRange(url: string, a: number, b: number): Promise<{ buf: ArrayBuffer; size: number } | null> {
  const id = nextId++;
  const answer = await copy.request({ id, type: "range", url, a, b }, id);
  if (!answer) return null;
  if (!answer.ok || !answer.buf) throw new Error(answer.error ?? `range ${a}-${b}: failed`);
  return { buf: answer.buf, size: answer.size ?? answer.buf.byteLength };
}
