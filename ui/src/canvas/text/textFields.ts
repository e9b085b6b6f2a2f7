// The typographic fields the text controls write: size, line height,
// letter spacing and case, each kept in its range and step; a value at its
// default removes the field.
import { num, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { TEXT_LH, TEXT_SIZE } from "../draw/textStyle";

export const SIZE_PRESETS = [10, 11, 13, 14, 15, 16, 20, 24, 32, 36, 40, 48, 64, 96, 128] as const;
export const TEXT_CASES = ["none", "upper", "lower", "title"] as const;
export type TextCase = (typeof TEXT_CASES)[number];

export type TextFields = Partial<Pick<CanvasItem, "size" | "lh" | "ls" | "case" | "font" | "fontCss" | "weight" | "italic">>;

const finite = (v: number): boolean => Number.isFinite(v);

/** A font size: at least 1; null for what is not a number. */
export const sizeFields = (v: number): TextFields | null => (finite(v) ? { size: Math.max(1, v) } : null);

/** A line height: 0.5..4 rounded to hundredths; 1.45 (or a reset) removes the field. */
export function lineHeightFields(v: number | null): TextFields | null {
  if (v === null) return { lh: undefined };
  if (!finite(v)) return null;
  const lh = Math.round(Math.min(4, Math.max(0.5, v)) * 100) / 100;
  return { lh: lh === TEXT_LH ? undefined : lh };
}

/** A letter spacing rounded to tenths; 0 (or a reset) removes the field. */
export function spacingFields(v: number | null): TextFields | null {
  if (v === null) return { ls: undefined };
  if (!finite(v)) return null;
  const ls = Math.round(v * 10) / 10;
  return { ls: ls === 0 ? undefined : ls };
}

export const caseFields = (c: TextCase): TextFields => ({ case: c === "none" ? undefined : c });

/** The value all the texts share, or null when they differ. */
export function shared<T>(texts: readonly CanvasItem[], read: (t: CanvasItem) => T): T | null {
  if (texts.length === 0) return null;
  const first = read(texts[0]!);
  return texts.every((t) => read(t) === first) ? first : null;
}

export const sizeOf = (t: CanvasItem): number => num(t.size, TEXT_SIZE);
export const lineHeightOf = (t: CanvasItem): number => num(t.lh, TEXT_LH);
export const spacingOf = (t: CanvasItem): number => num(t.ls, 0);
export const caseOf = (t: CanvasItem): TextCase => {
  const c = text(t.case);
  return (TEXT_CASES as readonly string[]).includes(c) ? (c as TextCase) : "none";
};
