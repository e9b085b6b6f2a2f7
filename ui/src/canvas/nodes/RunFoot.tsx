// The foot of a node's card: the run button with the first prompt and the
// price, the cancel button while it runs, and a retry after a failure; for
// an enhancer its own button and whether its text is still up to date.
import { useEffect, useState, type PointerEvent } from "react";
import { fmtTokens, modelInstalled, needsReference, onInstalledModels, usePaidState } from "../../assistant";
import type { BoardEditor } from "../board/editor";
import { useBoardDoc } from "../draw/BoardLayers";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { enhanceFresh } from "../runs/enhance";
import { genNodeRunner } from "../runs/runner";
import { useNodeRun } from "../runs/useNodeRun";
import { nodeCatalogue } from "./catalogue";
import { indexOf, inputOrder, referenceInputs } from "./inputs";
import { isTextKind, kindOf } from "./node";
import { runBlock } from "./runSection";
import { useNodePrice } from "./useNodePrice";

// A press on a button is the button's, not the start of a drag of the node.
const keep = (e: PointerEvent) => e.stopPropagation();

const firstPrompt = (node: CanvasItem, items: readonly CanvasItem[]): string => {
  const index = indexOf(items);
  const wired = inputOrder(node, index)
    .map((i) => index.get(i)!)
    .find((i) => isTextKind(i) && text(i.text).trim() !== "");
  return wired ? text(wired.text).replace(/\s+/g, " ").trim() : "";
};

export function RunFoot({ item, editor }: { item: CanvasItem; editor: BoardEditor }) {
  const doc = useBoardDoc(editor);
  const run = useNodeRun(item.id);
  const paid = usePaidState();
  const cat = nodeCatalogue();
  const index = indexOf(doc.items);
  const node = index.get(item.id) ?? item;
  const price = useNodePrice(node, referenceInputs(node, index, cat).length);
  // Installs and removals change whether the model can run.
  const [, seen] = useState(0);
  useEffect(() => onInstalledModels(() => seen((n) => n + 1)), []);
  if (run.running || run.queued)
    return (
      <div className="cv-gencard__foot" data-gen-foot>
        <button type="button" className="cv-gencard__go" data-gen-stop onPointerDown={keep} onClick={() => void genNodeRunner.stop(item.id)}>
          {cvText("node.run.cancel")}
        </button>
      </div>
    );
  const block = kindOf(node) === "upscale" ? null : runBlock(node, index, cat, { installed: modelInstalled, needsReference, price, balance: paid.tokens });
  const prompt = firstPrompt(node, doc.items) || cvText("node.run.empty");
  const go = () => void genNodeRunner.press(editor, item.id);
  return (
    <div className="cv-gencard__foot">
      <button type="button" className="cv-gencard__go" data-gen-foot data-gen-go disabled={block !== null} title={block ?? cvText("node.run.tip")} onPointerDown={keep} onClick={go}>
        <span className="cv-gencard__go-label">{cvText("node.run.go")}</span>
        <span className="cv-gencard__go-prompt">{prompt}</span>
        {price !== null && price > 0 && <span className="cv-gencard__price">{fmtTokens(price)} QNT</span>}
      </button>
      {run.error && block === null && (
        <button type="button" className="cv-gencard__retry" data-gen-retry title={cvText("node.run.retry_tip")} onPointerDown={keep} onClick={go}>
          {cvText("node.run.retry")}
        </button>
      )}
    </div>
  );
}

export function EnhanceFoot({ item, editor }: { item: CanvasItem; editor: BoardEditor }) {
  const doc = useBoardDoc(editor);
  const run = useNodeRun(item.id);
  const node = doc.items.find((i) => i.id === item.id) ?? item;
  const has = text(node.text) !== "";
  const fresh = has && enhanceFresh(node, doc.items);
  return (
    <div className="cv-gencard__foot">
      {run.running ? (
        <span className="cv-gencard__spin" data-enh-busy>
          {cvText("run.running")}
        </span>
      ) : (
        <button type="button" className="cv-gencard__go" data-enh-again title={cvText("node.enh.tip")} onPointerDown={keep} onClick={() => void genNodeRunner.enhance(editor, item.id)}>
          {has ? cvText("node.enh.again") : cvText("node.enh.go")}
        </button>
      )}
      {has && (
        <div className="cv-gencard__enh" data-enh-state={fresh ? "fresh" : "stale"}>
          {fresh ? cvText("node.enh_fresh") : cvText("node.enh_stale")}
        </div>
      )}
    </div>
  );
}
