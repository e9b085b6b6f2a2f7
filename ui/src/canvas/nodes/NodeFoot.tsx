// The foot of a model node's card: the run button with the prompt it runs
// with and its price, disabled with the reason while the node cannot run.
import { fmtTokens } from "../../assistant";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import type { Index } from "./inputs";
import { nodeRunner } from "./runner";
import { promptOf } from "./tagContext";
import { useRunState } from "./useRunState";

export function NodeFoot({ node, index, readOnly }: { node: CanvasItem; index: Index; readOnly: boolean }) {
  const { price, block } = useRunState(node, index);
  const run = nodeRunner();
  const prompt = promptOf(node, index).replace(/\s+/g, " ").trim();
  const why = block ?? (run ? null : cvText("node.run.no_engine"));
  return (
    <div className="cv-gencard__foot" data-gen-foot={block ? "blocked" : run ? "ready" : "no-runner"}>
      <button
        type="button"
        className="cv-gencard__go"
        data-gen-go
        disabled={readOnly || why !== null}
        title={why ?? cvText("node.run.tip")}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={() => run?.(node.id)}
      >
        <b>{cvText("node.run.go")}</b>
        <span className="cv-gencard__prompt">{prompt || cvText("node.prompt_ph")}</span>
        {price !== null && <span className="cv-gencard__price">{fmtTokens(price)} QNT</span>}
      </button>
      {block && <div className="cv-gencard__why">{block}</div>}
    </div>
  );
}
