// Files carried inside the share file as data URLs.
import { EMBED_MAX } from "./limits";

const CHUNK = 32768;

/**
 * Base64 of the bytes. The byte text is gathered a chunk at a time, so a
 * large file never becomes one huge argument list, and encoded once: chunks
 * of this size are no multiple of 3, so encoding each would put padding
 * in the middle.
 */
export function base64Of(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += CHUNK) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK) as unknown as number[]));
  }
  return btoa(parts.join(""));
}

/** The file at the URL as "data:<mime>;base64,…", or null when it cannot be fetched or is larger than max. */
export async function embedFile(url: string, mime: string, max: number = EMBED_MAX, load: typeof fetch = fetch): Promise<string | null> {
  try {
    const res = await load(url);
    if (!res.ok) return null;
    const declared = Number(res.headers.get("content-length"));
    if (Number.isFinite(declared) && declared > max) return null;
    const bytes = new Uint8Array(await res.arrayBuffer());
    if (bytes.length > max) return null;
    return `data:${mime};base64,${base64Of(bytes)}`;
  } catch {
    return null;
  }
}
