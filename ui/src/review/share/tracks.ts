// Reading the side tracks of a walkthrough from their files.

/** A flat number list whose length is a multiple of its stride, else null. */
export function flatTrack(v: unknown, stride: number): number[] | null {
  if (!Array.isArray(v) || v.length % stride !== 0) return null;
  return v.every((n) => typeof n === "number" && Number.isFinite(n)) ? (v as number[]) : null;
}

async function readTrack(url: string, stride: number, load: typeof fetch): Promise<number[] | null> {
  try {
    const res = await load(url);
    return res.ok ? flatTrack(await res.json(), stride) : null;
  } catch {
    return null;
  }
}

/** The pointer track (4 numbers a sample); null on any failure. */
export const readCursor = (url: string, load: typeof fetch = fetch) => readTrack(url, 4, load);
/** The playback track has the pointer track's shape. */
export const readVideoTrack = readCursor;
/** The view track (7 numbers a sample). */
export const readViewTrack = (url: string, load: typeof fetch = fetch) => readTrack(url, 7, load);
