// An item's effects and colour corrections as SVG filters, one filter per
// effect so that they apply in list order when nested: blurs, drop and inner
// shadows spelled out in basic steps (not every reader draws feDropShadow),
// the registry effects from the shared page renderer's vector forms.
import { svgFiltersOf } from "../../montage/effects/pageFilters";
import type { ClipObject } from "../../montage/clip";
import { gradePrimitives, type Primitive } from "../adjust/grade";
import { correctionInForce } from "../adjust/record";
import { innerShadowOf } from "../effects/chain";
import { effectNum, enabledEffects, isOwnEffect, isRegistryEffect } from "../effects/records";
import type { CanvasItem, Effect } from "../model/types";
import { colour, esc, fmt, SAFE_DATA, type Defs } from "./svgParts";

const REGION = 'x="-50%" y="-50%" width="200%" height="200%"';
const filter = (defs: Defs, steps: string, region = REGION): string =>
  defs.add("fx", (id) => `<filter id="${id}" ${region} color-interpolation-filters="sRGB">${steps}</filter>`);

function shadowSteps(fx: Effect): string {
  return (
    `<feGaussianBlur in="SourceAlpha" stdDeviation="${fmt(effectNum(fx, "blur", 8) / 2)}" result="a"/>` +
    `<feOffset in="a" dx="${fmt(effectNum(fx, "x", 0))}" dy="${fmt(effectNum(fx, "y", 4))}" result="b"/>` +
    `<feFlood flood-color="${colour(fx.color, "#000000")}" flood-opacity="${fmt(effectNum(fx, "opacity", 0.35))}" result="c"/>` +
    `<feComposite in="c" in2="b" operator="in" result="d"/>` +
    `<feMerge><feMergeNode in="d"/><feMergeNode in="SourceGraphic"/></feMerge>`
  );
}

function innerShadowSteps(item: CanvasItem, fx: Effect): string {
  const s = innerShadowOf(item, fx);
  return (
    `<feComponentTransfer in="SourceAlpha" result="a"><feFuncA type="table" tableValues="1 0"/></feComponentTransfer>` +
    (s.spread !== null && s.spread > 0 ? `<feMorphology in="a" operator="dilate" radius="${fmt(s.spread)}" result="a"/>` : "") +
    `<feOffset in="a" dx="${fmt(s.dx)}" dy="${fmt(s.dy)}" result="b"/>` +
    `<feGaussianBlur in="b" stdDeviation="${fmt(s.deviation)}" result="c"/>` +
    `<feFlood flood-color="${colour(s.color, "#000000")}" flood-opacity="${fmt(s.opacity)}" result="d"/>` +
    `<feComposite in="d" in2="c" operator="in" result="e"/>` +
    `<feComposite in="e" in2="SourceAlpha" operator="in" result="f"/>` +
    `<feMerge><feMergeNode in="SourceGraphic"/><feMergeNode in="f"/></feMerge>`
  );
}

/** A registry effect's vector filter as text; null when it has none, or when it would carry a reference other than picture data. */
function registrySteps(item: CanvasItem, fx: Effect, w: number, h: number): string | null {
  if (fx.type === "invert") return `<feComponentTransfer><feFuncR type="table" tableValues="1 0"/><feFuncG type="table" tableValues="1 0"/><feFuncB type="table" tableValues="1 0"/></feComponentTransfer>`;
  if (typeof document === "undefined") return null;
  const [made] = svgFiltersOf({ id: `${item.id}-${fx.id}`, effects: [fx as ClipObject] }, { k: 1, w, h });
  if (!made) return null;
  const refs = [made, ...made.querySelectorAll("*")].flatMap((e) => [e.getAttribute("href"), e.getAttribute("xlink:href"), e.getAttributeNS("http://www.w3.org/1999/xlink", "href")]);
  if (refs.some((r) => r !== null && !SAFE_DATA.test(r))) return null;
  const serializer = new XMLSerializer();
  return [...made.children].map((c) => serializer.serializeToString(c).replace(/ xmlns="[^"]*"/g, "")).join("");
}

/** The filters of the item's effects, innermost (first applied) first. */
export function effectFilters(item: CanvasItem, defs: Defs, size: { w: number; h: number }): string[] {
  const out: string[] = [];
  for (const fx of enabledEffects(item)) {
    if (fx.type === "blur") {
      const b = effectNum(fx, "blur", 10);
      // A blur kept inside the item stays within its box.
      if (b > 0) out.push(filter(defs, `<feGaussianBlur stdDeviation="${fmt(b)}"/>`, fx.clip === false ? REGION : 'x="0" y="0" width="100%" height="100%"'));
    } else if (fx.type === "shadow") out.push(filter(defs, shadowSteps(fx)));
    else if (fx.type === "innerShadow") out.push(filter(defs, innerShadowSteps(item, fx)));
    else if (!isOwnEffect(fx.type) && isRegistryEffect(fx.type)) {
      const steps = registrySteps(item, fx, size.w, size.h);
      if (steps) out.push(filter(defs, steps));
    }
  }
  return out;
}

const primitiveText = (p: Primitive): string => {
  const attrs = Object.entries(p.attrs)
    .map(([k, v]) => ` ${k.replace(/[^A-Za-z:-]/g, "")}="${esc(v)}"`)
    .join("");
  const kids = (p.children ?? []).map(primitiveText).join("");
  return `<${p.name}${attrs}${kids ? `>${kids}</${p.name}>` : "/>"}`;
};

/** The item's colour correction as one filter over what it draws; null without one in force. */
export function gradeFilter(item: CanvasItem, defs: Defs): string | null {
  if (!correctionInForce(item.adjust)) return null;
  const steps = gradePrimitives(item.adjust);
  if (!steps.length) return null;
  return filter(defs, steps.map(primitiveText).join(""), 'x="0" y="0" width="100%" height="100%"');
}
