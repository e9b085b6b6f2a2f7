// What the run of a node looks like before it starts: its price, why it is
// blocked and the balance after it. The card's foot and the inspector's run
// section show the same state.
import { useEffect, useState } from "react";
import { modelInstalled, needsReference, onInstalledModels, usePaidState } from "../../assistant";
import type { CanvasItem } from "../model/types";
import { nodeCatalogue } from "./catalogue";
import { referenceInputs, type Index } from "./inputs";
import { kindOf } from "./node";
import { balanceAfter, runBlock } from "./runSection";
import { useNodePrice } from "./useNodePrice";

export function useRunState(node: CanvasItem, index: Index): { price: number | null; block: string | null; after: number | null } {
  const cat = nodeCatalogue();
  const paid = usePaidState();
  const price = useNodePrice(node, referenceInputs(node, index, cat).length);
  // Installs and removals change whether the model can run.
  const [, seen] = useState(0);
  useEffect(() => onInstalledModels(() => seen((n) => n + 1)), []);
  // An upscaler runs the installed enlarger; it has no model of its own to check.
  const block = kindOf(node) === "upscale" ? null : runBlock(node, index, cat, { installed: modelInstalled, needsReference, price, balance: paid.tokens });
  return { price, block, after: balanceAfter(paid.tokens, price) };
}
