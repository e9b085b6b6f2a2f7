// How many calls a picture run makes: local engines and the cloud picture
// service take the whole count in one call, anything else one picture a call.

/** The asked count cut to a whole number in 1..8; 1 when missing. */
export function askedCount(opts: unknown): number {
  const v = (opts as { count?: unknown } | null | undefined)?.count;
  const n = typeof v === "number" && Number.isFinite(v) ? Math.trunc(v) : 1;
  return Math.min(8, Math.max(1, n));
}

/** The count of each call. */
export function callCounts(provider: { kind: string; api: string }, opts: unknown): number[] {
  const n = askedCount(opts);
  if (provider.kind === "local" || provider.api === "agg") return [n];
  return Array.from({ length: n }, () => 1);
}
