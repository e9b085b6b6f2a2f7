// Files at more than 8 bits a channel from the engine's float pixels: the
// encoding runs in a worker, on the page only where workers cannot start.
import { workerClient } from "../../media/workers/client";
import { encodePng16 } from "./png16";
import { encodeExr } from "./exr";

export type DeepKind = "png16" | "exr";
export interface DeepAsk {
  id: number;
  kind: DeepKind;
  data: Float32Array;
  w: number;
  h: number;
}
export type DeepAnswer = { id: number; blob: Blob } | { id: number; error: string };

export async function encodeDeepOnPage(kind: DeepKind, data: Float32Array, w: number, h: number): Promise<Blob> {
  if (kind === "png16") return encodePng16(data, w, h);
  return new Blob([(await encodeExr(data, w, h)) as Uint8Array<ArrayBuffer>], { type: "image/x-exr" });
}

const worker = workerClient<DeepAsk, DeepAnswer>(() => {
  if (typeof Worker === "undefined") throw new Error("no workers");
  return new Worker(new URL("./deepEncode.worker.ts", import.meta.url), { type: "module" });
}, (a) => a.id);
let nextId = 1;

/** The file's bytes; the pixels are copied to the worker, so the page can still encode them when it fails. */
export async function encodeDeep(kind: DeepKind, data: Float32Array, w: number, h: number): Promise<Blob> {
  const id = nextId++;
  const answer = await worker.request({ id, kind, data, w, h }, id);
  if (!answer) return encodeDeepOnPage(kind, data, w, h);
  if ("error" in answer) throw new Error(answer.error);
  return answer.blob;
}
