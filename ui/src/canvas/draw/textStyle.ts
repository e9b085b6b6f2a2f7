// How a text item's style becomes CSS: the family list with its shorter
// forms, weight, style, size, line height, spacing, alignment and case.
import type { CSSProperties } from "react";
import { num, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { firstRunFont, richInUse } from "../text/richText";

export const DEFAULT_STACK = '"Montserrat", "Helvetica", Arial, sans-serif';
export const TEXT_SIZE = 14;
export const TEXT_LH = 1.45;

/** A family name as a CSS string: control characters dropped, quotes and backslashes escaped, the whole quoted. */
export const quotedFamily = (name: string): string => `"${name.replace(/[\u0000-\u001f\u007f]/g, "").replace(/["\\]/g, "\\$&")}"`;

/**
 * The family list: the variant's CSS name and the family name, each with up
 * to three shorter forms made by dropping trailing words; repeats dropped,
 * "sans-serif" at the end. Without either name, the default stack.
 */
export function fontFamilyList(font: unknown, fontCss: unknown): string {
  const names = [text(fontCss).trim(), text(font).trim()].filter((n) => n !== "");
  if (names.length === 0) return DEFAULT_STACK;
  const out: string[] = [];
  for (const name of names) {
    const words = name.split(/\s+/);
    out.push(name);
    for (let cut = 1; cut <= 3 && words.length - cut >= 1; cut++) out.push(words.slice(0, words.length - cut).join(" "));
  }
  const seen = new Set<string>();
  const list = out.filter((n) => (seen.has(n) ? false : (seen.add(n), true))).map(quotedFamily);
  return [...list, "sans-serif"].join(", ");
}

const CASE: Record<string, CSSProperties["textTransform"]> = { upper: "uppercase", lower: "lowercase", title: "capitalize" };
const ALIGN = new Set(["left", "center", "right", "justify"]);

/** The CSS of a text item's type. */
export function textCss(item: CanvasItem): CSSProperties {
  const size = num(item.size, TEXT_SIZE);
  const lh = num(item.lh, TEXT_LH);
  const ls = num(item.ls, 0);
  return {
    fontFamily: fontFamilyList(item.font, item.fontCss),
    fontWeight: num(item.weight, 400),
    fontStyle: item.italic === true ? "italic" : "normal",
    fontSize: size,
    lineHeight: `${Math.round(size * lh * 100) / 100}px`,
    letterSpacing: ls === 0 ? "normal" : `${ls}px`,
    textAlign: (ALIGN.has(text(item.align)) ? item.align : "left") as CSSProperties["textAlign"],
    textTransform: CASE[text(item.case)] ?? "none",
  };
}

export type Grow = "auto-w" | "auto-h" | "fixed";
export const growOf = (item: CanvasItem): Grow => (item.grow === "auto-w" || item.grow === "auto-h" ? item.grow : "fixed");

/** The canvas font of a text, with the first styled run's size, family and weight in place of the item's. */
export function canvasFont(item: CanvasItem): { font: string; size: number } {
  const first = firstRunFont(richInUse(item.rich) ?? "");
  const css = textCss(item);
  const size = first.size ?? num(item.size, TEXT_SIZE);
  const family = first.family ?? String(css.fontFamily);
  return { font: `${String(css.fontStyle)} ${first.weight ?? css.fontWeight} ${size}px ${family}`, size };
}
