// What the run of a model node looks like before it starts: its price, why
// it is blocked and the balance after it. The card's footer and the
// inspector's run section show the same state.
import { useEffect, useState } from "react";
import { graphNodePrice, modelInstalled, needsReference, usePaidState } from "../../assistant";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { nodeCatalogue } from "./catalogue";
import { referenceInputs, type Index } from "./inputs";
import { balanceAfter, runBlock } from "./runSection";

export function useRunState(node: CanvasItem, index: Index): { price: number | null; block: string | null; after: number | null } {
  const cat = nodeCatalogue();
  const paid = usePaidState();
  const [price, setPrice] = useState<number | null>(null);
  const refs = referenceInputs(node, index, cat).length;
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
    // The price follows the model, its options, the references and the text's length.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [provider, optsKey, refs, chars]);
  const block = runBlock(node, index, cat, { installed: modelInstalled, needsReference, price, balance: paid.tokens });
  return { price, block, after: balanceAfter(paid.tokens, price) };
}
