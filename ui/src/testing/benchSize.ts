// The benchmark files run in every test run at a smoke size, small enough to
// take seconds, so they keep working; `npm run bench` (QN_BENCH=full) runs
// them at the full size their figures are quoted for.
export const FULL_BENCH = process.env.QN_BENCH === "full";

/** The full size under `npm run bench`, the smoke size otherwise. */
export function benchSize<T>(full: T, smoke: T): T {
  return FULL_BENCH ? full : smoke;
}
