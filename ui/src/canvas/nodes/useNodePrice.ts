// The price of a node's next run as the card and the inspector show it,
// asked again when the model, its options, the references or the text's
// length change.
import { useEffect, useState } from "react";
import { graphNodePrice } from "../../assistant";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";

/** Tokens of one run, null while not known. */
export function useNodePrice(node: CanvasItem, refs: number): number | null {
  const [price, setPrice] = useState<number | null>(null);
  const provider = text(node.provider);
  const optsKey = JSON.stringify(node.opts ?? null);
  const chars = text(node.text).length;
  useEffect(() => {
    let live = true;
    setPrice(null);
    graphNodePrice({ provider, opts: node.opts, text: text(node.text) }, refs).then(
      (p) => live && setPrice(p),
      () => live && setPrice(null),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [provider, optsKey, refs, chars]);
  return price;
}
