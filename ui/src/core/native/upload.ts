// Large files go from the page to the native side in chunks as raw bodies.
// When the native side reads bodies through the JSON channel, chunks must
// be small enough for it.
import { invoke, invokeBinary } from "../bridge";

export const CHUNK_RAW = 8 * 1024 * 1024;
export const CHUNK_JSON = 512 * 1024;

export async function uploadChunkSize(): Promise<number> {
  try {
    const channel = await invokeBinary<unknown>("upload_channel", new Uint8Array([0]));
    return channel === "json" ? CHUNK_JSON : CHUNK_RAW;
  } catch {
    return CHUNK_RAW;
  }
}

export interface UploadOptions {
  onProgress?: ((ratio: number) => void) | undefined;
  signal?: AbortSignal | undefined;
}

export async function uploadFile(
  file: Blob,
  onProgress?: (ratio: number) => void,
  signal?: AbortSignal,
): Promise<string> {
  const chunk = await uploadChunkSize();
  const id = await invoke<string>("upload_begin");
  try {
    for (let offset = 0; offset < file.size; offset += chunk) {
      if (signal?.aborted) throw new Error("cancelled");
      const slice = new Uint8Array(await file.slice(offset, offset + chunk).arrayBuffer());
      await invokeBinary("upload_chunk", slice, {}, { "x-upload-id": id });
      onProgress?.(file.size === 0 ? 1 : Math.min(1, (offset + slice.length) / file.size));
    }
  } catch (e) {
    await invoke("upload_abort", { id }).catch(() => undefined);
    throw e;
  }
  return id;
}

export async function uploadMedia(file: Blob, ext: string, onProgress?: (ratio: number) => void): Promise<unknown> {
  const id = await uploadFile(file, onProgress);
  return invoke("upload_finish_media", { id, ext });
}

export async function uploadInto(
  file: Blob,
  dir: string,
  name: string,
  onProgress?: (ratio: number) => void,
): Promise<unknown> {
  const id = await uploadFile(file, onProgress);
  return invoke("upload_finish_into", { id, dir, name });
}

export async function uploadPut(file: Blob, dir: string, name: string, opts: UploadOptions = {}): Promise<unknown> {
  const id = await uploadFile(file, opts.onProgress, opts.signal);
  return invoke("upload_finish_put", { id, dir, name, size: file.size });
}

export async function uploadAttachment(
  file: Blob,
  objectId: string,
  name: string,
  opts: UploadOptions = {},
): Promise<unknown> {
  const id = await uploadFile(file, opts.onProgress, opts.signal);
  return invoke("upload_finish_attachment", { id, objectId, name, size: file.size });
}
