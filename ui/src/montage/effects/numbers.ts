// Reading the numeric fields of effect, mask and generator records: a value
// that is not a finite number takes its default, then the range applies.

export function num(value: unknown, dflt: number, lo = -Infinity, hi = Infinity): number {
  const v = typeof value === "number" && Number.isFinite(value) ? value : dflt;
  return Math.min(hi, Math.max(lo, v));
}

/** A number for a filter text: fixed decimals, trailing zeros dropped, never "-0" or an exponent. */
export function fmt(value: number, decimals = 4): string {
  if (!Number.isFinite(value)) return "0";
  const s = value.toFixed(decimals).replace(/\.?0+$/, "");
  return s === "-0" || s === "" ? "0" : s;
}
