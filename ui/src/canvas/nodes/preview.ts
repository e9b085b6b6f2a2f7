// What a node without a result shows of its input: the first input that
// gives a picture. Items the board changes are drawn, which is slow, so the
// drawing waits until the item has been still for a moment and only a few
// drawings are kept.
import type { CanvasItem } from "../model/types";
import { readsAsFile } from "../runs/references";
import type { NodeCatalogue } from "./catalogue";
import { inputOrder, type Index } from "./inputs";
import { imageSource, resultsOf } from "./node";

export const PREVIEW_DELAY_MS = 500;
export const PREVIEW_MAX = 12;

export interface PreviewInput {
  item: CanvasItem;
  src: string;
  /** Drawn from the board rather than shown from its file. */
  drawn: boolean;
}

/** The input a node previews, or null when it has a result or no input gives a picture. */
export function previewInput(node: CanvasItem, index: Index, cat: NodeCatalogue): PreviewInput | null {
  if (resultsOf(node).length > 0) return null;
  for (const id of inputOrder(node, index)) {
    const item = index.get(id)!;
    const src = imageSource(item, cat);
    if (src) return { item, src, drawn: !readsAsFile(item) };
  }
  return null;
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: Timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

export interface PreviewRenderer {
  /** The drawing of the item as it is now, or null while it is waited for; `ready` is told when it comes. */
  get(item: CanvasItem, items: readonly CanvasItem[], ready: () => void): string | null;
  size(): number;
}

/** Drawings keyed by item id and the item's content: 500 ms after the last change, at most 12 kept. */
export function previewRenderer(draw: (item: CanvasItem, items: readonly CanvasItem[]) => Promise<string>, timers: Timers = realTimers): PreviewRenderer {
  const kept = new Map<string, { sig: string; url: string }>();
  const waiting = new Map<string, { sig: string; handle: unknown; ready: Set<() => void> }>();
  const keep = (id: string, sig: string, url: string) => {
    if (!kept.has(id) && kept.size >= PREVIEW_MAX) kept.clear();
    kept.set(id, { sig, url });
  };
  return {
    get(item, items, ready) {
      const sig = JSON.stringify(item);
      const have = kept.get(item.id);
      if (have?.sig === sig) return have.url;
      const wait = waiting.get(item.id);
      if (wait?.sig === sig) {
        wait.ready.add(ready);
        return have?.url ?? null;
      }
      if (wait) timers.clear(wait.handle);
      const entry = { sig, handle: null as unknown, ready: new Set([...(wait?.ready ?? []), ready]) };
      entry.handle = timers.set(() => {
        draw(item, items).then(
          (url) => {
            if (waiting.get(item.id) !== entry) return;
            waiting.delete(item.id);
            keep(item.id, sig, url);
            for (const fn of entry.ready) fn();
          },
          () => {
            if (waiting.get(item.id) === entry) waiting.delete(item.id);
          },
        );
      }, PREVIEW_DELAY_MS);
      waiting.set(item.id, entry);
      // The older drawing stays up until the new one is there.
      return have?.url ?? null;
    },
    size: () => kept.size,
  };
}
