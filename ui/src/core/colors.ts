// The one palette of project, person and status labels, and a guard that
// keeps a dark label readable on a dark theme.

export const taskColors: readonly string[] = ["#5FB3A1", "#7A8FD4", "#B08BD9", "#D98B6E", "#D4B45F", "#8FBF6E", "#D97A9B", "#6FA8C9"];

type Rgb = [number, number, number];

/** A colour written as "#rrggbb", the one form colour fields store. */
export function isHexColor(value: unknown): value is string {
  return typeof value === "string" && /^#[0-9a-f]{6}$/i.test(value);
}

function parseHex(colour: string): Rgb | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour.trim());
  if (!m) return null;
  const hex = m[1]!.length === 3 ? [...m[1]!].map((c) => c + c).join("") : m[1]!;
  const n = Number.parseInt(hex, 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

const toHex = (rgb: Rgb): string => `#${rgb.map((c) => Math.round(c).toString(16).padStart(2, "0")).join("")}`;

/** Relative luminance (sRGB), 0..1. */
export function luminance(rgb: Rgb): number {
  const [r, g, b] = rgb.map((c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  }) as Rgb;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function themeColour(name: string, fallback: string): string {
  if (typeof document === "undefined") return fallback;
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

/** On a dark theme a dark colour is mixed toward the text colour, a tenth at a time, until it reads. */
export function readableColor(
  colour: string,
  background: string = themeColour("--qn-bg", "#ffffff"),
  textColour: string = themeColour("--qn-text", "#ffffff"),
): string {
  const c = parseHex(colour);
  const bg = parseHex(background);
  const tx = parseHex(textColour);
  if (!c || !bg || !tx || luminance(bg) >= 0.2 || luminance(c) >= 0.2) return colour;
  for (let step = 1; step <= 10; step += 1) {
    const k = step / 10;
    const mixed = c.map((v, i) => v + (tx[i]! - v) * k) as Rgb;
    if (step === 10) return textColour;
    if (luminance(mixed) >= 0.3) return toHex(mixed);
  }
  return textColour;
}
