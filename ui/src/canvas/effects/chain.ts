// How the board draws an item's own effects: drop shadows and spreading
// blurs as one CSS filter chain in list order, blurs kept inside the item
// summed into one, inner shadows as SVG filters; and the room the effects
// need around the item.
import { safeHex } from "../../montage/effects/colour";
import type { CanvasItem, Effect } from "../model/types";
import { effectNum, enabledEffects } from "./records";

export interface InnerShadow {
  /** "ins-" + item id + "-" + effect id. */
  id: string;
  dx: number;
  dy: number;
  /** Even mode: the shadow grows inward by this instead of an offset. */
  spread: number | null;
  deviation: number;
  color: string;
  opacity: number;
}

export interface EffectChain {
  /** CSS filter text of the spreading effects; "" when none. */
  css: string;
  /** Summed blur kept inside the item's bounds, px. */
  clipBlur: number;
  inner: InnerShadow[];
}

const px = (v: number): string => `${Math.round(v * 100) / 100}px`;

/** The colour with its opacity as eight hexadecimal digits. */
export function withAlpha(color: unknown, opacity: number): string {
  const a = Math.round(Math.min(1, Math.max(0, opacity)) * 255);
  return `${safeHex(color, "#000000")}${a.toString(16).padStart(2, "0")}`;
}

const safeId = (v: unknown): string => String(v ?? "").replace(/[^A-Za-z0-9_-]/g, "");

export function innerShadowOf(item: CanvasItem, fx: Effect): InnerShadow {
  const even = fx.mode === "even";
  return {
    id: `ins-${safeId(item.id)}-${safeId(fx.id)}`,
    dx: even ? 0 : effectNum(fx, "x", 10),
    dy: even ? 0 : effectNum(fx, "y", 10),
    spread: even ? effectNum(fx, "spread", 0) : null,
    deviation: effectNum(fx, "blur", 10) / 2,
    color: String(safeHex(fx.color, "#000000")),
    opacity: effectNum(fx, "opacity", 1),
  };
}

export function effectChain(item: CanvasItem, k = 1): EffectChain {
  const css: string[] = [];
  const inner: InnerShadow[] = [];
  let clipBlur = 0;
  for (const fx of enabledEffects(item)) {
    if (fx.type === "shadow") {
      const blur = effectNum(fx, "blur", 8);
      css.push(`drop-shadow(${px(effectNum(fx, "x", 0) * k)} ${px(effectNum(fx, "y", 4) * k)} ${px(blur * k)} ${withAlpha(fx.color, effectNum(fx, "opacity", 0.35))})`);
    } else if (fx.type === "blur") {
      const b = effectNum(fx, "blur", 10);
      if (b <= 0) continue;
      if (fx.clip === false) css.push(`blur(${px(b * k)})`);
      else clipBlur += b * k;
    } else if (fx.type === "innerShadow") inner.push(innerShadowOf(item, fx));
  }
  return { css: css.join(" "), clipBlur, inner };
}

/** The room around the item its drop shadows and blurs need: the largest 3σ + |x| + |y|. */
export function effectSpace(item: CanvasItem): number {
  let space = 0;
  for (const fx of enabledEffects(item)) {
    if (fx.type === "shadow") space = Math.max(space, 3 * (effectNum(fx, "blur", 8) / 2) + Math.abs(effectNum(fx, "x", 0)) + Math.abs(effectNum(fx, "y", 4)));
    else if (fx.type === "blur") space = Math.max(space, 3 * effectNum(fx, "blur", 10));
  }
  return space;
}
