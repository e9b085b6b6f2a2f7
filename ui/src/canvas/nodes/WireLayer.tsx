// The graph drawn over the board's items in board units: every wire from
// the derived list (dead ones dim, with their reason as the title), the
// ports of each card, the wire being drawn and the knife's stroke.
import { useMemo, type ReactNode } from "react";
import { useSlice } from "../../core/store/observable";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { nodeCatalogue } from "./catalogue";
import { graphUi } from "./graphState";
import { indexOf, inputSlots } from "./inputs";
import { isNode, kindOf, scaleOf } from "./node";
import { refusalText } from "./validate";
import { boardWires, inPort, outPort, wirePath, type Wire } from "./wires";

const SLOT_WORD = { text: "node.in_text", el: "node.in_el", ref: "node.in_ref" } as const;

function WirePath({ w }: { w: Wire }) {
  const d = wirePath(w.a, w.b);
  const title = w.dead ? cvText("node.wire_tip", refusalText(w.dead)) : cvText("node.wire_tip2");
  return (
    <g className={`cv-wire cv-wire--${w.kind}${w.dead ? " cv-wire--dead" : ""}`} data-genwire={w.id} data-dead={w.dead?.key}>
      <title>{title}</title>
      <path className="cv-wire__hit" d={d} />
      <path className="cv-wire__line" d={d} />
      <circle className="cv-wire__end" cx={w.b.x} cy={w.b.y} r={3} />
    </g>
  );
}

function ports(n: CanvasItem, index: ReturnType<typeof indexOf>): ReactNode[] {
  const k = scaleOf(n);
  const size = 12 * k;
  const out: ReactNode[] = [];
  const kind = kindOf(n);
  inputSlots(n, index).forEach((s, i) => {
    const p = inPort(n, i, index);
    const title = s.id && s.kind ? cvText("node.in_tip", i + 1, cvText(SLOT_WORD[s.kind])) : cvText("node.free_in");
    out.push(
      <div key={`i${i}`} className={`cv-genport${s.id ? "" : " cv-genport--free"}`} data-genport={`${n.id}|in|${i}`} title={title} style={{ left: p.x - size / 2, top: p.y - size / 2, width: size, height: size }} />,
    );
  });
  if (kind !== "worldlabs") {
    const p = outPort(n, index);
    const title = cvText(kind === "model" || kind === "upscale" ? "node.out_tip" : "node.out_tip2");
    out.push(<div key="o" className="cv-genport" data-genport={`${n.id}|out|0`} title={title} style={{ left: p.x - size / 2, top: p.y - size / 2, width: size, height: size }} />);
  }
  return out;
}

export function WireLayer({ items, readOnly, board }: { items: readonly CanvasItem[]; readOnly: boolean; board: string }) {
  const ui = useSlice(graphUi, (s) => (s.board === board ? s : null));
  const index = useMemo(() => indexOf(items), [items]);
  const wires = useMemo(() => boardWires(items, nodeCatalogue(), (i) => i.hidden !== true, index), [items, index]);
  const nodes = items.filter((i) => isNode(i) && i.hidden !== true);
  if (!nodes.length && !ui?.draft) return null;
  return (
    <div className="cv-graph" data-graph>
      <svg className="cv-wires" overflow="visible" width={1} height={1}>
        {wires.map((w) => (
          <WirePath key={w.id} w={w} />
        ))}
        {ui?.draft && <path className="cv-wire-draft" d={wirePath(ui.draft.a, ui.draft.b)} />}
        {ui?.knife && ui.knife.length > 1 && <polyline className="cv-knife" points={ui.knife.map((p) => `${p.x},${p.y}`).join(" ")} />}
      </svg>
      {!readOnly && nodes.map((n) => <div key={n.id} className={`cv-genports${ui?.flash === n.id ? " cv-genports--flash" : ""}`}>{ports(n, index)}</div>)}
    </div>
  );
}
