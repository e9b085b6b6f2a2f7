// The foot of a node's card: the run button with the first prompt and the
// price, disabled with the reason while the node cannot run, the cancel
// button while it runs, and a retry after a failure; for an enhancer its own
// button and whether its text is still up to date.
import type { PointerEvent } from "react";
import { CloudProgress, fmtTokens, installedUpscalers } from "../../assistant";
import { helpOpen } from "../../support";
import { upscaleFactor } from "../runs/upscale";
import type { BoardEditor } from "../board/editor";
import { useBoardDoc } from "../draw/BoardLayers";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { enhanceFresh } from "../runs/enhance";
import { genNodeRunner } from "../runs/runner";
import { typicalLine, typicalOf, useNodeRun, type NodeRunView } from "../runs/useNodeRun";
import { nodeCatalogue } from "./catalogue";
import { indexOf, inputOrder, type Index } from "./inputs";
import { isTextKind, kindOf, modelOf } from "./node";
import { useRunState } from "./useRunState";

// A press on a button is the button's, not the start of a drag of the node.
const keep = (e: PointerEvent) => e.stopPropagation();

const firstPrompt = (node: CanvasItem, index: Index): string => {
  const wired = inputOrder(node, index)
    .map((i) => index.get(i)!)
    .find((i) => isTextKind(i) && text(i.text).trim() !== "");
  return wired ? text(wired.text).replace(/\s+/g, " ").trim() : "";
};

/** An upscaler's button: its model and factor in the tooltip, or why it cannot run. */
function upscaleLook(node: CanvasItem): { tip: string; block: string | null } {
  const list = installedUpscalers();
  const model = list.find((m) => m.id === text(node.provider)) ?? list[0];
  if (!model) return { tip: "", block: cvText("node.ups.no_model") };
  return { tip: cvText("node.ups.go_tip", upscaleFactor(node.opts), model.label), block: null };
}

/** What a running node is at: a cloud picture's job with its help link, else a spinner with the usual time and the runner's note. */
function BusyLine({ node, run }: { node: CanvasItem; run: NodeRunView }) {
  if (run.queued && !run.running) return <div className="cv-gencard__spin" data-gen-busy="queued">{cvText("run.queued")}</div>;
  if (modelOf(node, nodeCatalogue())?.api === "agg") return <CloudProgress node={node.id} typical={typicalOf(node)} small onHelp={() => helpOpen("canvas")} />;
  const typical = typicalLine(node);
  return (
    <div className="cv-gencard__spin" data-gen-busy="running">
      <span className="cv-gencard__spinner" aria-hidden />
      {run.note || cvText("run.running")}
      {typical && <span className="cv-gencard__typical"> · {typical}</span>}
    </div>
  );
}

export function RunFoot({ item, editor }: { item: CanvasItem; editor: BoardEditor }) {
  const doc = useBoardDoc(editor);
  const run = useNodeRun(item.id);
  const index = indexOf(doc.items);
  const node = index.get(item.id) ?? item;
  const { price, block } = useRunState(node, index);
  if (run.running || run.queued)
    return (
      <div className="cv-gencard__foot cv-gencard__foot--busy">
        <BusyLine node={node} run={run} />
        <button type="button" className="cv-gencard__go" data-gen-foot="running" data-gen-stop onPointerDown={keep} onClick={() => void genNodeRunner.stop(item.id)}>
          {cvText("node.run.cancel")}
        </button>
      </div>
    );
  const ups = kindOf(node) === "upscale" ? upscaleLook(node) : null;
  const prompt = ups ? "" : firstPrompt(node, index) || cvText("node.run.empty");
  const go = () => void genNodeRunner.press(editor, item.id);
  const why = block ?? ups?.block ?? null;
  return (
    <div className="cv-gencard__foot">
      <button type="button" className="cv-gencard__go" data-gen-foot={why ? "blocked" : "ready"} data-gen-go disabled={why !== null} title={why ?? ups?.tip ?? cvText("node.run.tip")} onPointerDown={keep} onClick={go}>
        <b>{ups ? cvText("node.ups.go") : cvText("node.run.go")}</b>
        {prompt && <span className="cv-gencard__prompt">{prompt}</span>}
        {price !== null && price > 0 && <span className="cv-gencard__price">{fmtTokens(price)} QNT</span>}
      </button>
      {run.error && why === null && (
        <button type="button" className="cv-gencard__retry" data-gen-retry title={cvText("node.run.retry_tip")} onPointerDown={keep} onClick={go}>
          {cvText("node.run.retry")}
        </button>
      )}
      {why && (
        <div className="cv-gencard__why" title={why}>
          {why}
        </div>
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
