// SVG transformation matrices and the `transform` attribute, shared by every
// reader of SVG files (the editor's shape layers and the board's import).

/** [a, b, c, d, e, f] as in SVG: x' = a·x + c·y + e, y' = b·x + d·y + f. */
export type Matrix = [number, number, number, number, number, number];

export const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];

export const multiply = (m: Matrix, n: Matrix): Matrix => [
  m[0] * n[0] + m[2] * n[1],
  m[1] * n[0] + m[3] * n[1],
  m[0] * n[2] + m[2] * n[3],
  m[1] * n[2] + m[3] * n[3],
  m[0] * n[4] + m[2] * n[5] + m[4],
  m[1] * n[4] + m[3] * n[5] + m[5],
];

/** The numbers of an SVG list, whatever separates them ("10-5" is two). */
export function svgNumbers(text: string): number[] {
  return (text.match(/[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) ?? []).map(Number).filter(Number.isFinite);
}

/** The matrix of a `transform` attribute; unknown parts count as none. */
export function parseTransform(text: string | null | undefined): Matrix {
  let m: Matrix = IDENTITY;
  for (const [, name, args] of (text ?? "").matchAll(/(matrix|translate|scale|rotate|skewX|skewY)\s*\(([^)]*)\)/g)) {
    const a = svgNumbers(args ?? "");
    const rad = ((a[0] ?? 0) * Math.PI) / 180;
    let n: Matrix = IDENTITY;
    if (name === "matrix" && a.length === 6) n = a as Matrix;
    else if (name === "translate") n = [1, 0, 0, 1, a[0] ?? 0, a[1] ?? 0];
    else if (name === "scale") n = [a[0] ?? 1, 0, 0, a[1] ?? a[0] ?? 1, 0, 0];
    else if (name === "rotate") {
      const [cx, cy] = [a[1] ?? 0, a[2] ?? 0];
      n = multiply(multiply([1, 0, 0, 1, cx, cy], [Math.cos(rad), Math.sin(rad), -Math.sin(rad), Math.cos(rad), 0, 0]), [1, 0, 0, 1, -cx, -cy]);
    } else if (name === "skewX") n = [1, 0, Math.tan(rad), 1, 0, 0];
    else if (name === "skewY") n = [1, Math.tan(rad), 0, 1, 0, 0];
    m = multiply(m, n);
  }
  return m;
}
