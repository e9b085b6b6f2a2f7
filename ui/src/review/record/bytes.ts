// Small byte helpers the sound joiners share: a failure carried as a value
// with its code, and the joining of byte pieces into one buffer.

/** A failure keeps the unexpected throw (never a `Fault`) for the log. */
export type Joined<T> = { ok: true; value: T } | { ok: false; code: string; cause?: unknown };

export const ok = <T>(value: T): Joined<T> => ({ ok: true, value });

/** Thrown inside a reader and turned into its code at the reader's edge. */
export class Fault extends Error {
  constructor(readonly code: string) {
    super(code);
  }
}

/** Runs a reader; a `Fault` becomes its code, any other throw the fallback code. */
export function guarded<T>(fallback: string, run: () => T): Joined<T> {
  try {
    return ok(run());
  } catch (e) {
    return e instanceof Fault ? { ok: false, code: e.code } : { ok: false, code: fallback, cause: e };
  }
}

export function concat(parts: readonly Uint8Array[]): Uint8Array {
  let n = 0;
  for (const p of parts) n += p.length;
  const out = new Uint8Array(n);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export const sameBytes = (a: Uint8Array, b: Uint8Array): boolean => a.length === b.length && a.every((x, i) => x === b[i]);
