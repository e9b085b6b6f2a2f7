// The composition-mode align panel: align the selected layers to their
// common box or to the composition, or spread them at equal steps.
import { useState } from "react";
import { translate, useLanguage } from "../../../core/texts";
import type { EditorPage } from "../../editorPages";
import { runOp } from "../../timeline/actions";
import { usePage } from "../../usePage";
import { selectedClips } from "../aeCommands";
import { ALIGN_EDGES, alignLayers, canAlign, canDistribute, DISTRIBUTE_EDGES, distributeLayers, layerBoxes, type AlignEdge } from "./align";

const tx = (key: string) => translate(`editor.ae.align.${key}` as never);

const SIGNS: Record<AlignEdge, string> = { left: "⇤", hcenter: "↔", right: "⇥", top: "⤒", vcenter: "↕", bottom: "⤓" };

export function AlignPanel({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  const [toComp, setToComp] = useState(false);
  const n = layerBoxes(page.session.timeline(), selectedClips(page), page.time).length;
  const button = (kind: "align" | "dist", edge: AlignEdge, enabled: boolean) => (
    <button
      key={edge}
      type="button"
      className="qn-aep__btn"
      title={tx(`${kind}_${edge}`)}
      aria-label={tx(`${kind}_${edge}`)}
      data-align={`${kind}:${edge}`}
      disabled={!enabled}
      onClick={() => runOp(page, (tl) => (kind === "align" ? alignLayers(tl, selectedClips(page), page.time, edge, toComp) : distributeLayers(tl, selectedClips(page), page.time, edge)))}
    >
      {SIGNS[edge]}
    </button>
  );
  return (
    <div className="qn-aep" data-ae-align>
      <label className="qn-aep__row">
        <span>{tx("to")}</span>
        <select data-align-to value={toComp ? "comp" : "sel"} onChange={(e) => setToComp(e.target.value === "comp")}>
          <option value="sel">{tx("to_sel")}</option>
          <option value="comp">{tx("to_comp")}</option>
        </select>
      </label>
      <div className="qn-aep__row">{ALIGN_EDGES.map((e) => button("align", e, canAlign(n, toComp)))}</div>
      <span>{tx("dist")}</span>
      <div className="qn-aep__row">{DISTRIBUTE_EDGES.map((e) => button("dist", e, canDistribute(n)))}</div>
    </div>
  );
}
