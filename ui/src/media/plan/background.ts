// The frame's background colour from the composition's text.

export type Rgba = [number, number, number, number];

/** "transparent", "#rgb" or "#rrggbb" (missing digits count as 0); "#000" when absent. */
export function parseBackground(text: string | null | undefined): Rgba {
  const s = (text ?? "#000").trim();
  if (s === "transparent") return [0, 0, 0, 0];
  if (!s.startsWith("#")) return [0, 0, 0, 255];
  let hex = s.slice(1);
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  hex = (hex.slice(0, 6) + "000000").slice(0, 6);
  const byte = (i: number) => {
    const v = parseInt(hex.slice(i, i + 2), 16);
    return Number.isFinite(v) ? v : 0;
  };
  return [byte(0), byte(2), byte(4), 255];
}
