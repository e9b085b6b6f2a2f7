// Numbers typed into a field, with a small arithmetic form relative to the
// current value ("+10", "*2", "/3").
export type NumberOp = "+" | "-" | "*" | "/" | null;
export interface ParsedNumber {
  op: NumberOp;
  value: number;
}

const EXPRESSION = /^(-?\d+(?:\.\d+)?)?\s*([+\-*/])\s*(-?\d+(?:\.\d+)?)$/;
const PLAIN = /^-?\d+(?:\.\d+)?$/;

// A leading "-" reads as "minus from the current value" only where negatives are out of range anyway.
const minusIsRelative = (min: number | undefined): boolean => min !== undefined && min >= 0;

function apply(op: Exclude<NumberOp, null>, a: number, b: number): number | null {
  switch (op) {
    case "+":
      return a + b;
    case "-":
      return a - b;
    case "*":
      return a * b;
    case "/":
      return b === 0 ? null : a / b;
  }
}

/** The value a typed text gives, or null when it gives none. */
export function parseNumberInput(text: string, current: number | null | undefined, min?: number): ParsedNumber | null {
  const s = text.trim().replace(",", ".");
  if (s === "") return null;
  const m = EXPRESSION.exec(s);
  if (m && (m[1] !== undefined || m[2] !== "-" || minusIsRelative(min))) {
    const op = m[2] as Exclude<NumberOp, null>;
    const a = m[1] !== undefined ? Number(m[1]) : typeof current === "number" && Number.isFinite(current) ? current : 0;
    const value = apply(op, a, Number(m[3]));
    return value !== null && Number.isFinite(value) ? { op, value } : null;
  }
  if (!PLAIN.test(s)) return null;
  const value = Number(s);
  return Number.isFinite(value) ? { op: null, value } : null;
}

/** True while the text is an expression still waiting for its right side. */
export function isPartialExpression(text: string, min?: number): boolean {
  const s = text.trim();
  return s.startsWith("+") || s.startsWith("*") || s.startsWith("/") || (s.startsWith("-") && minusIsRelative(min));
}
