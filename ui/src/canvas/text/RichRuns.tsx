// The board's drawing of rich text: React elements built from the sanitised
// pieces, never markup handed to the page.
import type { CSSProperties } from "react";
import { richPieces, type RichProp, type RunStyle } from "./richText";

const REACT_NAME: Record<RichProp, string> = {
  color: "color",
  "font-family": "fontFamily",
  "font-weight": "fontWeight",
  "font-style": "fontStyle",
  "font-size": "fontSize",
  "letter-spacing": "letterSpacing",
  "line-height": "lineHeight",
  "-webkit-text-stroke": "WebkitTextStroke",
};

export function runCss(style: RunStyle): CSSProperties {
  const out: Record<string, string> = {};
  for (const [prop, value] of Object.entries(style)) out[REACT_NAME[prop as RichProp]] = value;
  return out as CSSProperties;
}

export function RichRuns({ html }: { html: string }) {
  return (
    <>
      {richPieces(html).map((p, i) => ("br" in p ? <br key={i} /> : <span key={i} style={runCss(p.style)}>{p.text}</span>))}
    </>
  );
}
