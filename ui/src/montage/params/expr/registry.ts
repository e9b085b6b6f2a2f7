// The page's memory of expression evaluation: the compositions handed to it
// and the errors found, which the expression fields show and follow.
import type { Composition } from "../../composition";

const RECENT = 8;
let recent: Composition[] = [];
let all: readonly Composition[] = [];

/** Puts a composition first in the recent list (one entry per id, at most 8). */
export function rememberComposition(comp: Composition): void {
  if (recent[0] === comp) return;
  recent = [comp, ...recent.filter((c) => c.id !== comp.id)].slice(0, RECENT);
}

/** The compositions of the open montage. */
export function setAllCompositions(list: readonly Composition[]): void {
  all = [...list];
}

export function knownCompositions(): readonly Composition[] {
  return [...recent, ...all];
}

/** The first composition, recent ones first, that holds a clip with this id. */
export function compositionOf(clipId: string): Composition | undefined {
  for (const c of recent) if (c.clips.some((x) => x.id === clipId)) return c;
  for (const c of all) if (c.clips.some((x) => x.id === clipId)) return c;
  return undefined;
}

// ---- errors ----------------------------------------------------------------------

export interface ExpressionErrorRecord {
  error: string;
  line: number;
  limit: boolean;
}

const errors = new Map<string, ExpressionErrorRecord>();
const listeners = new Set<() => void>();
let version = 0;
let pending = false;

function changed(): void {
  version++;
  if (pending) return;
  pending = true;
  setTimeout(() => {
    pending = false;
    for (const l of [...listeners]) l();
  }, 0);
}

const errorKey = (clipId: string, param: string) => `${clipId}|${param}`;

export function setExpressionError(clipId: string, param: string, rec: ExpressionErrorRecord): void {
  const key = errorKey(clipId, param);
  const old = errors.get(key);
  if (old && old.error === rec.error && old.line === rec.line) return;
  errors.set(key, rec);
  changed();
}

export function clearExpressionError(clipId: string, param: string): void {
  if (errors.delete(errorKey(clipId, param))) changed();
}

export function recordedError(clipId: string, param: string): ExpressionErrorRecord | undefined {
  return errors.get(errorKey(clipId, param));
}

/** Listens to changes of the recorded errors; gives back the unsubscribe. */
export function onExpressionErrors(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function expressionErrorsVersion(): number {
  return version;
}
