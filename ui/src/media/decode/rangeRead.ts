// Byte ranges of the program's asset URLs. The asset protocol answers 206
// with Content-Range; a server that ignores Range answers the whole file
// with 200, which is sliced here so callers always get bytes [a, b).

export type RangeBytes = { buf: ArrayBuffer; size: number };
/** Reads bytes [a, b) of a URL; `size` is the whole file's length. */
export type RangeReader = (url: string, a: number, b: number) => Promise<RangeBytes>;

type Fetch = (url: string, init: { headers: Record<string, string> }) => Promise<Response>;

/** One ranged GET; the same code serves the page and the copy worker. */
export async function rangeRead(url: string, a: number, b: number, fetchFn: Fetch = fetch): Promise<RangeBytes> {
  const res = await fetchFn(url, { headers: { Range: `bytes=${a}-${b - 1}` } });
  if (!res.ok && res.status !== 206) throw new Error(`range ${a}-${b}: HTTP ${res.status}`);
  const body = await res.arrayBuffer();
  if (res.status !== 206) return { buf: body.slice(a, Math.min(b, body.byteLength)), size: body.byteLength };
  const total = /\/(\d+)\s*$/.exec(res.headers.get("Content-Range") ?? "")?.[1];
  return { buf: body, size: total !== undefined ? Number(total) : a + body.byteLength };
}
