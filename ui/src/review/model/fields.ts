// Small readers shared by the session normaliser: each takes whatever was
// stored and gives the value the rule allows, or the default.
import { isRec, type Rec } from "../../core/model/types";

export { isRec, type Rec };

export const EPOCH = "1970-01-01T00:00:00.000Z";

export const text = (v: unknown, def = ""): string => (typeof v === "string" ? v : def);
export const filled = (v: unknown): v is string => typeof v === "string" && v !== "";
export const filledOr = (v: unknown, def: string): string => (filled(v) ? v : def);

export function num(v: unknown, def: number, min = -Infinity, max = Infinity): number {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  if (!Number.isFinite(n)) return def;
  return Math.min(max, Math.max(min, n));
}

export const isPosInt = (v: unknown): v is number => typeof v === "number" && Number.isSafeInteger(v) && v > 0;
export const wholeAtLeast = (v: unknown, min: number, def: number): number => Math.round(num(v, def, min));
export const round = (v: number, digits: number): number => {
  const f = 10 ** digits;
  return Math.round(v * f) / f;
};

/** A key of 1 to `max` characters (counted as characters, not UTF-16 units). */
export const keyOf = (k: string, max: number): boolean => k !== "" && [...k].length <= max;
export const firstChars = (s: string, n: number): string => {
  const chars = [...s];
  return chars.length <= n ? s : chars.slice(0, n).join("");
};

/** The members of a stored map that pass `read`, at most `limit` of them, in stored order. */
export function boundedMap<T>(
  value: unknown,
  limit: number,
  read: (key: string, v: unknown) => T | null,
): Record<string, T> {
  const out: Record<string, T> = {};
  if (!isRec(value)) return out;
  let n = 0;
  for (const [k, v] of Object.entries(value)) {
    if (n >= limit) break;
    const got = read(k, v);
    if (got === null) continue;
    out[k] = got;
    n += 1;
  }
  return out;
}

export const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : isRec(v) ? Object.values(v) : []);

export interface ItemRef {
  objectId: string;
  pageId: string;
  itemId: string;
}

export function itemRef(v: unknown): ItemRef | null {
  if (!isRec(v) || !filled(v.itemId)) return null;
  return { objectId: text(v.objectId), pageId: text(v.pageId), itemId: v.itemId };
}

export const isEmpty = (o: object): boolean => Object.keys(o).length === 0;

/** An object as a record, anything else as an empty one. */
export const recOf = (v: unknown): Rec => (isRec(v) ? v : {});

/** `done` of `total` in whole percent; 0 without a total. */
export const percentOf = (done: unknown, total: unknown): number => {
  const t = typeof total === "number" && Number.isFinite(total) ? total : 0;
  const d = typeof done === "number" && Number.isFinite(done) ? done : 0;
  return t > 0 ? Math.round((d / t) * 100) : 0;
};
