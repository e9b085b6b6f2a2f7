// Version texts compared part by part, and the releases a user has not seen yet.
import { builtInReleases, type ReleaseEntry } from "./changelog";

function parts(version: string): number[] {
  const core = version.split("-", 1)[0] ?? "";
  return core.split(".").map((piece) => {
    const digits = /^\d+/.exec(piece.trim());
    return digits ? Number(digits[0]) : 0;
  });
}

/** -1, 0 or 1; a suffix after "-" is ignored and missing parts count 0. */
export function versionCompare(a: string, b: string): -1 | 0 | 1 {
  const x = parts(a);
  const y = parts(b);
  const n = Math.max(3, x.length, y.length);
  for (let i = 0; i < n; i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

/** The releases to show after an update from `seen` to `current`. */
export function releasesBetween<T extends Pick<ReleaseEntry, "version">>(seen: string | null | undefined, current: string, list: readonly T[] = builtInReleases() as unknown as readonly T[]): T[] {
  const kept = list.filter((r) => versionCompare(r.version, current) <= 0);
  if (!seen) return kept.filter((r) => versionCompare(r.version, current) === 0);
  if (versionCompare(seen, current) >= 0) return [];
  return kept.filter((r) => versionCompare(r.version, seen) > 0);
}
