// Colours of imported SVG: the few named ones, the hex forms and rgb().
export interface SvgColour {
  hex: string;
  alpha: number;
}

const NAMED: Record<string, string> = {
  black: "#000000",
  white: "#FFFFFF",
  red: "#FF0000",
  green: "#008000",
  blue: "#0000FF",
  gray: "#808080",
  grey: "#808080",
};

const hex2 = (n: number): string => Math.max(0, Math.min(255, Math.round(n))).toString(16).padStart(2, "0").toUpperCase();

/** The colour of a paint value; none and transparent give null, a missing value the fallback. */
export function colourOf(value: string | null | undefined, fallback: string | null): SvgColour | null {
  const v = (value ?? "").trim().toLowerCase();
  if (!v) return fallback ? { hex: fallback, alpha: 1 } : null;
  if (v === "none" || v === "transparent") return null;
  if (NAMED[v]) return { hex: NAMED[v]!, alpha: 1 };
  let m = /^#([0-9a-f]{3})$/.exec(v);
  if (m) return { hex: `#${[...m[1]!].map((c) => c + c).join("")}`.toUpperCase(), alpha: 1 };
  m = /^#([0-9a-f]{6})$/.exec(v);
  if (m) return { hex: `#${m[1]!.toUpperCase()}`, alpha: 1 };
  m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:[\s,/]+([\d.]+))?\s*\)$/.exec(v);
  if (m) return { hex: `#${hex2(+m[1]!)}${hex2(+m[2]!)}${hex2(+m[3]!)}`, alpha: m[4] !== undefined ? Math.min(1, +m[4]) : 1 };
  return fallback ? { hex: fallback, alpha: 1 } : null;
}
