// Generation results that have a stored picture (`src`) do not also keep
// the picture inline: an embedded "data:" address beside it is dropped, so
// that the main document does not carry pictures as text.
import type { CanvasItem } from "./types";

const isRec = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const embedded = (v: unknown): boolean => typeof v === "string" && v.startsWith("data:");
const hasSrc = (r: Record<string, unknown>): boolean => typeof r.src === "string" && r.src !== "";

function stripResults(results: unknown[]): unknown[] {
  let changed = false;
  const out = results.map((r) => {
    if (!isRec(r) || !hasSrc(r) || !embedded(r.url)) return r;
    changed = true;
    const { url, ...rest } = r;
    void url;
    return rest;
  });
  return changed ? out : results;
}

/** The items with those inline pictures dropped; the same list when nothing changed. */
export function stripCanvasDataUrls<T extends CanvasItem | Record<string, unknown>>(items: T[]): T[] {
  let changed = false;
  const out = items.map((item) => {
    if (!isRec(item) || item.type !== "gen" || !Array.isArray(item.results)) return item;
    const results = stripResults(item.results);
    if (results === item.results) return item;
    changed = true;
    return { ...item, results };
  });
  return changed ? out : items;
}

const EMBEDDED_URL = /"url"\s*:\s*"data:/;

/**
 * A canvas page's stored text with those inline pictures dropped: parsed
 * only when it holds one, written again only when the list changed. A text
 * that does not parse, or is no board, comes back as it was.
 */
export function stripContentDataUrls(content: unknown): unknown {
  if (typeof content !== "string" || !EMBEDDED_URL.test(content)) return content;
  let board: unknown;
  try {
    board = JSON.parse(content);
  } catch {
    return content;
  }
  if (!isRec(board) || !Array.isArray(board.items)) return content;
  const items = stripCanvasDataUrls(board.items as Record<string, unknown>[]);
  return items === board.items ? content : JSON.stringify({ ...board, items });
}
