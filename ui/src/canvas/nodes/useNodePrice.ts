// The price of a node's next run as the card and the inspector show it:
// asked 250 ms after the last change of the model, its options, the
// references or the text's length, and kept per look-up for the page's life.
import { useEffect, useState } from "react";
import { graphNodePrice, QUOTE_WAIT_MS } from "../../assistant";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";

const known = new Map<string, number>();

/** Tokens of one run, null while not known. */
export function useNodePrice(node: CanvasItem, refs: number): number | null {
  const provider = text(node.provider);
  const key = JSON.stringify([provider, node.opts ?? null, refs, text(node.text).length]);
  const [price, setPrice] = useState<number | null>(() => known.get(key) ?? null);
  useEffect(() => {
    const had = known.get(key);
    setPrice(had ?? null);
    if (had !== undefined) return;
    let live = true;
    const timer = setTimeout(() => {
      graphNodePrice({ provider, opts: node.opts, text: text(node.text) }, refs).then(
        (p) => {
          // Only an answer with a price is kept: a failed or unpriced one is asked again later.
          if (p !== null) known.set(key, p);
          if (live) setPrice(p);
        },
        () => live && setPrice(null),
      );
    }, QUOTE_WAIT_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // The key holds everything the look-up reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return price;
}
