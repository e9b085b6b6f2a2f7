// How a text item's style becomes CSS: the family list with its shorter
// forms, weight, style, size, line height, spacing, alignment and case.
import type { CSSProperties } from "react";
import { num, text } from "../model/readers";
import type { CanvasItem } from "../model/types";

export const DEFAULT_STACK = '"Montserrat", "Helvetica", Arial, sans-serif';
export const TEXT_SIZE = 14;
export const TEXT_LH = 1.45;

/** A family name as a CSS string: double quotes and backslashes inside it go, the whole is quoted. */
const quoted = (name: string): string => `"${name.replace(/["\\]/g, "")}"`;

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
  const list = out.filter((n) => (seen.has(n) ? false : (seen.add(n), true))).map(quoted);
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

let measurer: CanvasRenderingContext2D | null = null;

/**
 * The box of an auto-width text: the widest line's advance (24..4000 units)
 * and its lines' height; null where the page cannot measure.
 */
export function measureAutoText(item: CanvasItem): { w: number; h: number } | null {
  try {
    measurer ??= document.createElement("canvas").getContext("2d");
  } catch {
    measurer = null;
  }
  if (!measurer) return null;
  const css = textCss(item);
  measurer.font = `${css.fontStyle} ${css.fontWeight} ${css.fontSize}px ${css.fontFamily}`;
  const lines = text(item.text).split("\n");
  const ls = num(item.ls, 0);
  let wide = 0;
  for (const line of lines) wide = Math.max(wide, measurer.measureText(line).width + ls * [...line].length);
  const size = num(item.size, TEXT_SIZE);
  const lineH = Math.round(size * num(item.lh, TEXT_LH) * 100) / 100;
  return { w: Math.min(4000, Math.max(24, Math.ceil(wide))), h: Math.max(8, Math.ceil(lineH * lines.length)) };
}
