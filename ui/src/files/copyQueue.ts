// Background copies of imported files into the work's folder, one after
// another in the order asked. The row plays from its source until its copy
// is complete and of the same size; progress and failures are kept in
// memory for the rows to draw.
import type { Rec } from "../core/model/types";
import { placeFile } from "../core/native/copy";
import { storageApi } from "../core/native/storage";
import { appFilesStore, patchRow, type FilesStore } from "./filesStore";
import { fileSize } from "../core/media/fileReads";
import { extOf } from "../core/media/kinds";
import { placeGltf } from "./gltfCopy";

export type CopyErr = "missing" | "failed" | "size";

export interface CopyState {
  ratio: number;
  error: CopyErr | null;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const states = new Map<string, CopyState>();
const aborts = new Map<string, AbortController>();
const listeners = new Set<() => void>();
let chain: Promise<void> = Promise.resolve();

function publish(id: string, next: CopyState | null): void {
  if (next) states.set(id, next);
  else states.delete(id);
  for (const listener of [...listeners]) listener();
}

export const copyState = (id: string): CopyState | undefined => states.get(id);
export const isCopyQueued = (id: string): boolean => aborts.has(id);

export function onCopyState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const withoutCopy = ({ copyTo: _to, copyErr: _err, ...rest }: Rec): Rec => rest;
const withErr = (err: CopyErr) => (r: Rec): Rec => ({ ...r, copyErr: err });

async function runCopy(id: string, abort: AbortController, store: FilesStore): Promise<void> {
  const row = store.doc()?.media.find((r) => r.id === id);
  const src = text(row?.extPath);
  const dir = text(row?.copyTo);
  if (!row || src === "" || dir === "") return;
  if (abort.signal.aborted) return patchRow(store, id, withoutCopy);
  const size = await fileSize(src);
  if (size === 0) return patchRow(store, id, withErr("missing"));
  let placed: string;
  let want = size;
  try {
    const opts = { signal: abort.signal, onProgress: (ratio: number) => publish(id, { ratio, error: null }) };
    // A glTF is whole only with the files it names beside it.
    const gltf = extOf(src) === "gltf" ? await placeGltf(dir, src, opts) : null;
    if (gltf) want = gltf.size;
    placed = gltf ? gltf.path : text(await placeFile(dir, src, false, opts));
  } catch (e) {
    if (abort.signal.aborted || text(e).includes("cancelled")) return patchRow(store, id, withoutCopy);
    const there = await storageApi.pathsExist([src]).then((a) => a[0] === true, () => false);
    return patchRow(store, id, withErr(there ? "failed" : "missing"));
  }
  if ((await fileSize(placed)) !== want) return patchRow(store, id, withErr("size"));
  patchRow(store, id, (r) => (text(r.extPath) === src ? { ...withoutCopy(r), extPath: placed, copiedFrom: src } : null));
}

/** Queues the copy of the row to its `copyTo`; a second request for a queued row is ignored. */
export function queueBackgroundCopy(id: string, store: FilesStore = appFilesStore): Promise<void> {
  if (aborts.has(id)) return chain;
  const abort = new AbortController();
  aborts.set(id, abort);
  publish(id, { ratio: 0, error: null });
  chain = chain
    .then(() => runCopy(id, abort, store))
    .catch(() => undefined)
    .then(() => {
      aborts.delete(id);
      const err = store.doc()?.media.find((r) => r.id === id)?.copyErr;
      publish(id, err === "missing" || err === "failed" || err === "size" ? { ratio: 0, error: err } : null);
    });
  return chain;
}

/** Stops the row's copy; it keeps playing from its source and no partial copy stays. */
export function cancelBackgroundCopy(id: string): void {
  aborts.get(id)?.abort();
}

/** Resolves when every copy queued so far has ended. */
export const copiesSettled = (): Promise<void> => chain;
