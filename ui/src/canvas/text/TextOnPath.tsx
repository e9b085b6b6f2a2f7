// A text drawn as SVG text along its path, on one line, anchored by its
// alignment and started `off` units along the path, shifted `perp` across.
import { useMemo, type CSSProperties } from "react";
import { itemBox, num, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { textCss } from "../draw/textStyle";
import { oneLine, pathOffsets, textPathLine } from "./textPath";

let probe: SVGPathElement | null = null;
function svgLength(d: string): number {
  try {
    probe ??= document.createElementNS("http://www.w3.org/2000/svg", "path");
    probe.setAttribute("d", d);
    return probe.getTotalLength();
  } catch {
    return 0;
  }
}

const ANCHOR: Record<string, "start" | "middle" | "end"> = { center: "middle", right: "end" };

export function TextOnPath({ item, uid, colour }: { item: CanvasItem; uid: string; colour: string }) {
  const size = num(item.size, 14);
  const body = oneLine(text(item.text));
  const lead = Math.max(200, size * body.length);
  const line = useMemo(() => textPathLine(item, lead, svgLength), [item, lead]);
  if (!line) return null;
  const { off, perp } = pathOffsets(item);
  const { w, h } = itemBox(item);
  const css = textCss(item);
  const id = `${uid}-tp-${item.id}`;
  const style: CSSProperties = { fontFamily: css.fontFamily, fontWeight: css.fontWeight, fontStyle: css.fontStyle, fontSize: size, letterSpacing: css.letterSpacing, textTransform: css.textTransform };
  return (
    <svg className="cv-textpath" width={w} height={h} overflow="visible" style={{ position: "absolute", left: 0, top: 0, overflow: "visible" }}>
      <defs>
        <path id={id} d={line.d} />
      </defs>
      <text style={style} fill={colour} dy={perp} textAnchor={ANCHOR[text(item.align)] ?? "start"}>
        <textPath href={`#${id}`} startOffset={line.start + off}>
          {body}
        </textPath>
      </text>
    </svg>
  );
}
