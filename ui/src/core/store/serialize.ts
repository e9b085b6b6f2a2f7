// The JSON text of a document exactly as JSON.stringify writes it, built
// from the remembered texts of the records that did not change since the
// last time and with pauses for the page between records: a save of a
// 20 MB document costs the records an edit replaced, not the whole text,
// and never one long stall.
//
// The texts are remembered by record identity, so this relies on the
// store's rule that an edit replaces a record and never changes it in place.
// Values outside the top-level lists are written anew every time.

import { nextPageTask } from "../pageTask";

export interface TextCache {
  records: WeakMap<object, string>;
}

export const newTextCache = (): TextCache => ({ records: new WeakMap() });

/** Work between two pauses, in milliseconds. */
export const SLICE_MS = 8;

const skipped = (v: unknown): boolean => v === undefined || typeof v === "function" || typeof v === "symbol";


function recordText(el: unknown, cache: TextCache): string {
  if (skipped(el)) return "null";
  if (typeof el !== "object" || el === null) return JSON.stringify(el);
  const known = cache.records.get(el);
  if (known !== undefined) return known;
  const text = JSON.stringify(el);
  cache.records.set(el, text);
  return text;
}

/**
 * The pieces whose concatenation is JSON.stringify(doc), byte for byte, for
 * a document of plain JSON values, in batches: each batch is handed on at a
 * pause, so that its parts can travel while the rest is still being written.
 */
export async function* documentStream(
  doc: Record<string, unknown>,
  cache: TextCache,
  sliceMs: number = SLICE_MS,
): AsyncGenerator<string[], void, undefined> {
  if (typeof (doc as { toJSON?: unknown }).toJSON === "function") {
    yield [JSON.stringify(doc)];
    return;
  }
  let start = performance.now();
  let out: string[] = ["{"];
  const due = () => performance.now() - start >= sliceMs;
  let first = true;
  for (const key of Object.keys(doc)) {
    const value = doc[key];
    if (skipped(value)) continue;
    if (!first) out.push(",");
    first = false;
    out.push(JSON.stringify(key), ":");
    if (Array.isArray(value)) {
      out.push("[");
      for (let i = 0; i < value.length; i++) {
        if (i > 0) out.push(",");
        out.push(recordText(value[i], cache));
        if (due()) {
          yield out;
          out = [];
          await nextPageTask();
          start = performance.now();
        }
      }
      out.push("]");
    } else {
      out.push(JSON.stringify(value));
    }
    if (due()) {
      yield out;
      out = [];
      await nextPageTask();
      start = performance.now();
    }
  }
  out.push("}");
  yield out;
}

/** The same pieces, all of them. */
export async function documentPieces(
  doc: Record<string, unknown>,
  cache: TextCache,
  sliceMs: number = SLICE_MS,
): Promise<string[]> {
  const out: string[] = [];
  // One by one: a batch of remembered texts can hold more pieces than a call takes arguments.
  for await (const batch of documentStream(doc, cache, sliceMs)) for (const piece of batch) out.push(piece);
  return out;
}

/** JSON.stringify(doc) as one string. */
export async function documentText(doc: Record<string, unknown>, cache: TextCache, sliceMs?: number): Promise<string> {
  return (await documentPieces(doc, cache, sliceMs)).join("");
}
