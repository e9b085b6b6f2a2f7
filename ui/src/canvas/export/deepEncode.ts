// Files at more than 8 bits a channel from the engine's float pixels: the
// encoding runs in a worker, on the page only where workers cannot start.
import { workerClient } from "../../media/workers/client";
import { loadOnce } from "../../core/loadOnce";

// The EXR writer brings the 3D library with it: fetched with the first EXR.
const exrWriter = loadOnce(() => import("./exr"));
// The PNG writer's compressor builds its tables in a loop when its module
// runs; in the start chunk that loop made the web view compile the whole
// chunk's start-up code, so it comes with the first 16-bit PNG.
const png16Writer = loadOnce(() => import("./png16"));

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
  if (kind === "png16") return (await png16Writer()).encodePng16(data, w, h);
  const { encodeExr } = await exrWriter();
  return new Blob([(await encodeExr(data, w, h)) as Uint8Array<ArrayBuffer>], { type: "image/x-exr" });
}

const worker = workerClient<DeepAsk, DeepAnswer>(() => {
  if (typeof Worker === "undefined") throw new Error("no workers");
  return new Worker(new URL("./deepEncode.worker.ts", import.meta.url), { type: "module" });
}, (a) => a.id);
let nextId = 1;
// A picture at the largest output size takes seconds; far beyond that the worker is stuck.
const ENCODE_WAIT_MS = 120000;

/** The file's bytes; the pixels are copied to the worker, so the page can still encode them when it fails. */
export async function encodeDeep(kind: DeepKind, data: Float32Array, w: number, h: number): Promise<Blob> {
  const id = nextId++;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<"late">((r) => (timer = setTimeout(() => r("late"), ENCODE_WAIT_MS)));
  const answer = await Promise.race([worker.request({ id, kind, data, w, h }, id), late]).finally(() => clearTimeout(timer));
  if (answer === "late") throw new Error("the encoder did not answer");
  if (!answer) return encodeDeepOnPage(kind, data, w, h);
  if ("error" in answer) throw new Error(answer.error);
  return answer.blob;
}
