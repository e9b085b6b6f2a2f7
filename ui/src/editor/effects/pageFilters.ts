// Page filters for the legacy viewer path: the CSS filter text of a clip's
// effects and the vector filters that text refers to. Only types with such
// a form take part (their registry record says `pageFilter`). Vector filters
// are built as elements, never as markup; colours pass the "#rrggbb" check.
import type { ClipObject, TimelineClip } from "../timeline/clip";
import { safeHex } from "./colour";
import { colorGains } from "./filters";
import { fmt, num } from "./numbers";
import { effectDef, effectsOf } from "./registry";

export interface PageFilterContext {
  /** Output scale of the viewer. */
  k: number;
  w: number;
  h: number;
  pw?: number;
  ph?: number;
  q?: number;
  t?: number;
  frame?: number;
  svgColor?: string;
}

const SVG = "http://www.w3.org/2000/svg";

/** The id of a clip's vector filter for its effect number i: letters, digits and dashes only. */
export const svgFilterId = (clip: Pick<TimelineClip, "id">, i: number): string => `qnfx-${String(clip.id).replace(/[^A-Za-z0-9_-]/g, "")}-${i}`;

function cssOf(fx: ClipObject, k: number): string | null {
  switch (fx.type) {
    case "blur": {
      const s = num(fx.sigma, 8, 0, 1024) * k;
      return s > 0 ? `blur(${fmt(s, 2)}px)` : null;
    }
    case "invert":
      return "invert(1)";
    case "color": {
      const [r] = colorGains(fx);
      const parts = [`brightness(${fmt(r, 4)})`, `contrast(${fmt(1 + num(fx.contrast, 0, -1, 1), 4)})`, `saturate(${fmt(1 + num(fx.saturation, 0, -1, 1), 4)})`];
      return parts.join(" ");
    }
    case "hue":
      return `hue-rotate(${fmt(num(fx.hue, 0, -180, 180), 2)}deg) saturate(${fmt(1 + num(fx.sat, 0, -1, 1), 4)}) brightness(${fmt(1 + num(fx.light, 0, -1, 1), 4)})`;
    case "vibrance":
      return `saturate(${fmt(1 + num(fx.amount, 0.4, -1, 1) * 0.5, 4)})`;
    case "shadow": {
      const o = num(fx.opacity, 0.35, 0, 1);
      const c = safeHex(fx.color, "#000000");
      const a = Math.round(o * 255)
        .toString(16)
        .padStart(2, "0");
      return `drop-shadow(${fmt(num(fx.x, 0) * k, 2)}px ${fmt(num(fx.y, 4) * k, 2)}px ${fmt((num(fx.blur, 8, 0, 1000) / 2) * k, 2)}px ${c}${a})`;
    }
    default:
      return null;
  }
}

/** Whether the effect type has a CSS or vector filter form. */
export const hasPageFilter = (type: unknown): boolean => effectDef(type)?.pageFilter === true;

const svgTypes = new Set(["posterize"]);

/** The CSS filter text of the clip's enabled effects that have a page form, or "". */
export function cssFilterOf(clip: Pick<TimelineClip, "id" | "effects" | "fxOff">, ctx: PageFilterContext): string {
  const parts: string[] = [];
  effectsOf(clip).forEach((fx, i) => {
    if (fx.on === false || !hasPageFilter(fx.type)) return;
    if (svgTypes.has(String(fx.type))) parts.push(`url(#${svgFilterId(clip, i)})`);
    else {
      const css = cssOf(fx, ctx.k > 0 ? ctx.k : 1);
      if (css) parts.push(css);
    }
  });
  return parts.join(" ");
}

function el(doc: Document, name: string, attrs: Record<string, string>): Element {
  const e = doc.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

/** The vector filter elements that the CSS filter text refers to. */
export function svgFiltersOf(clip: Pick<TimelineClip, "id" | "effects" | "fxOff">, _ctx: PageFilterContext, doc: Document = document): Element[] {
  const out: Element[] = [];
  effectsOf(clip).forEach((fx, i) => {
    if (fx.on === false || fx.type !== "posterize") return;
    const n = Math.round(num(fx.levels, 6, 2, 32));
    const values = Array.from({ length: n }, (_, j) => fmt(j / (n - 1), 4)).join(" ");
    const filter = el(doc, "filter", { id: svgFilterId(clip, i), "color-interpolation-filters": "sRGB" });
    const transfer = el(doc, "feComponentTransfer", {});
    for (const f of ["feFuncR", "feFuncG", "feFuncB"]) transfer.appendChild(el(doc, f, { type: "discrete", tableValues: values }));
    filter.appendChild(transfer);
    out.push(filter);
  });
  return out;
}
