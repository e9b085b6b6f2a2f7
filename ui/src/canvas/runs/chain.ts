// What a run brings up to date before its own call, and the prompt it
// sends: the upstream enhancers and the model nodes that have no result yet,
// in the order their own inputs need them.
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { inputOrder, type Index } from "../nodes/inputs";
import { inputsOf, isMuted, isNode, isTextKind, kindOf, shownResultOf } from "../nodes/node";

const needsRun = (item: CanvasItem): boolean => {
  if (!isNode(item) || isMuted(item)) return false;
  const kind = kindOf(item);
  if (kind === "enhance") return true;
  return (kind === "model" || kind === "upscale") && shownResultOf(item) === null;
};

// A node that will not run reads none of its inputs, so the walk stops there.
const readsInputs = (item: CanvasItem): boolean => !isMuted(item) && (!isNode(item) || kindOf(item) === "enhance" || needsRun(item));

/** Depth first from the node through its inputs, each item once; post-order, the node itself left out. */
export function upstreamChain(index: Index, nodeId: string): string[] {
  const seen = new Set<string>([nodeId]);
  const out: string[] = [];
  const visit = (id: string) => {
    const item = index.get(id);
    if (!item) return;
    for (const input of inputsOf(item)) {
      if (seen.has(input)) continue;
      seen.add(input);
      const up = index.get(input);
      if (!up) continue;
      if (readsInputs(up)) visit(input);
      if (needsRun(up)) out.push(input);
    }
  };
  visit(nodeId);
  return out;
}

/** The text inputs' texts in input order, then the node's own; an enhancer gives what it produced in this run. */
export function composePrompt(node: CanvasItem, index: Index, produced: ReadonlyMap<string, string> = new Map()): string {
  const texts = inputOrder(node, index)
    .map((id) => index.get(id)!)
    .filter((item) => isTextKind(item) && !isMuted(item))
    .map((item) => (kindOf(item) === "enhance" && produced.has(item.id) ? produced.get(item.id)! : text(item.text)));
  return [...texts, text(node.text)]
    .map((t) => t.trim())
    .filter((t) => t !== "")
    .join("\n\n");
}
