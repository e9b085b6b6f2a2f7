// The JSON text of a document exactly as JSON.stringify writes it, built
// from the remembered texts of the records that did not change since the
// last time and with pauses for the page between records: a save of a
// 20 MB document costs the records an edit replaced, not the whole text,
// and never one long stall.
//
// The texts are remembered by record identity, so this relies on the
// store's rule that an edit replaces a record and never changes it in place.
// Values outside the top-level lists are written anew every time.

export interface TextCache {
  records: WeakMap<object, string>;
}

export const newTextCache = (): TextCache => ({ records: new WeakMap() });

/** Work between two pauses, in milliseconds. */
export const SLICE_MS = 8;

const skipped = (v: unknown): boolean => v === undefined || typeof v === "function" || typeof v === "symbol";

// A pause that lets the page draw and answer input; a message comes back
// sooner than a timer, which the browser may hold for 4 ms or more.
function pause(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

class Slicer {
  private start = performance.now();
  constructor(private readonly sliceMs: number) {}
  async maybePause(): Promise<void> {
    if (performance.now() - this.start < this.sliceMs) return;
    await pause();
    this.start = performance.now();
  }
}

function recordText(el: unknown, cache: TextCache): string {
  if (skipped(el)) return "null";
  if (typeof el !== "object" || el === null) return JSON.stringify(el);
  const known = cache.records.get(el);
  if (known !== undefined) return known;
  const text = JSON.stringify(el);
  cache.records.set(el, text);
  return text;
}

async function listText(list: unknown[], cache: TextCache, slicer: Slicer, out: string[]): Promise<void> {
  out.push("[");
  for (let i = 0; i < list.length; i++) {
    if (i > 0) out.push(",");
    out.push(recordText(list[i], cache));
    await slicer.maybePause();
  }
  out.push("]");
}

/**
 * The pieces whose concatenation is JSON.stringify(doc), byte for byte, for
 * a document of plain JSON values; they are sent as they are, never joined.
 */
export async function documentPieces(
  doc: Record<string, unknown>,
  cache: TextCache,
  sliceMs: number = SLICE_MS,
): Promise<string[]> {
  if (typeof (doc as { toJSON?: unknown }).toJSON === "function") return [JSON.stringify(doc)];
  const slicer = new Slicer(sliceMs);
  const out: string[] = ["{"];
  let first = true;
  for (const key of Object.keys(doc)) {
    const value = doc[key];
    if (skipped(value)) continue;
    if (!first) out.push(",");
    first = false;
    out.push(JSON.stringify(key), ":");
    if (Array.isArray(value)) await listText(value, cache, slicer, out);
    else {
      out.push(JSON.stringify(value));
      await slicer.maybePause();
    }
  }
  out.push("}");
  return out;
}

/** JSON.stringify(doc) as one string. */
export async function documentText(doc: Record<string, unknown>, cache: TextCache, sliceMs?: number): Promise<string> {
  return (await documentPieces(doc, cache, sliceMs)).join("");
}
