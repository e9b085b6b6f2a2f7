// The card of a node without a result shows what goes in: its first input
// picture, marked "до".
import { useMemo, useReducer } from "react";
import type { CanvasItem } from "../model/types";
import { drawScale, pageReader } from "../runs/references";
import { cvText } from "../texts";
import { nodeCatalogue } from "./catalogue";
import { indexOf } from "./inputs";
import { previewInput, previewRenderer } from "./preview";
import { ResultPicture } from "./ResultPicture";

const renderer = previewRenderer((item, items) => pageReader.draw(item, items, Math.min(1, drawScale(item))));

export function InputPreview({ node, items }: { node: CanvasItem; items: readonly CanvasItem[] }) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const input = useMemo(() => previewInput(node, indexOf(items), nodeCatalogue()), [node, items]);
  if (!input) return null;
  const src = input.drawn ? renderer.get(input.item, items, redraw) : input.src;
  return (
    <div className="cv-gencard__preview" data-gen-preview={input.item.id}>
      {src && <ResultPicture className="cv-gencard__preview-pic" src={src} />}
      <span className="cv-gencard__preview-tag">{cvText("node.before")}</span>
    </div>
  );
}
