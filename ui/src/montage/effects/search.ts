// The search of effects and commands (the timeline's command search and the
// inspector's add field): each entry is scored on its label and on its whole
// text, both normalised, with allowances for typos.
import { effectRegistry } from "./registry";
import type { EffectCategory, EffectDef } from "./types";

export interface SearchCommand {
  id: string;
  label: string;
  hint?: string;
  words?: readonly string[];
}

export type SearchHit = { kind: "effect"; type: string; label: string; score: number; def: EffectDef } | { kind: "command"; id: string; label: string; score: number; command: SearchCommand };

/** Lower case, "ё" as "е", everything but Latin and Cyrillic letters, digits and blanks turned into a blank. */
export function normalizeSearch(text: string): string {
  return text
    .toLowerCase()
    .replace(/ё/g, "е")
    .replace(/[^a-z0-9а-я\s]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

/** Damerau–Levenshtein distance (adjacent swaps count once), stopping early above `limit`. */
export function editDistance(a: string, b: string, limit = Infinity): number {
  if (Math.abs(a.length - b.length) > limit) return limit + 1;
  const rows: number[][] = [];
  for (let i = 0; i <= a.length; i++) {
    rows.push(new Array<number>(b.length + 1).fill(0));
    rows[i]![0] = i;
  }
  for (let j = 0; j <= b.length; j++) rows[0]![j] = j;
  for (let i = 1; i <= a.length; i++) {
    let best = Infinity;
    for (let j = 1; j <= b.length; j++) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      let v = Math.min(rows[i - 1]![j]! + 1, rows[i]![j - 1]! + 1, rows[i - 1]![j - 1]! + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) v = Math.min(v, rows[i - 2]![j - 2]! + 1);
      rows[i]![j] = v;
      best = Math.min(best, v);
    }
    if (best > limit) return limit + 1;
  }
  return rows[a.length]![b.length]!;
}

/** The score of one entry for a normalised query (0 when it does not match). */
export function searchScore(query: string, label: string, text: string): number {
  if (!query) return 1;
  const l = normalizeSearch(label);
  const all = normalizeSearch(text);
  let score = 0;
  const at = l.indexOf(query);
  if (at === 0) score += 100;
  else if (at > 0) score += 70 - Math.min(at, 20);
  else if (all.includes(query)) score += 40;
  const qWords = query.split(" ").filter(Boolean);
  const tWords = all.split(" ").filter(Boolean);
  const within = qWords.filter((q) => tWords.some((w) => w.includes(q))).length;
  score += within === qWords.length ? 30 + 6 * within : 8 * within;
  for (const q of qWords) {
    if (q.length < 3) continue;
    const allowed = q.length === 3 ? 1 : 2;
    if (tWords.some((w) => editDistance(q, w, allowed) <= allowed)) score += 22;
  }
  return score;
}

const collator = new Intl.Collator("ru");

/** Effects (not hidden, legacy or composition-only; audio ones when asked; of one category, composition-only ones included, when asked) and the given commands, best first. */
export function effectSearch(query: string, options: { audio?: boolean; commands?: readonly SearchCommand[]; category?: EffectCategory } = {}): SearchHit[] {
  const q = normalizeSearch(query);
  const hits: SearchHit[] = [];
  for (const def of effectRegistry()) {
    if (def.hidden || def.legacy || (options.category ? def.category !== options.category : def.aeOnly) || (def.audio && !options.audio)) continue;
    const label = def.label;
    const score = searchScore(q, label, [label, def.hint, def.type, ...def.words].join(" "));
    if (score > 0) hits.push({ kind: "effect", type: def.type, label, score, def });
  }
  for (const c of options.commands ?? []) {
    const score = searchScore(q, c.label, [c.label, c.hint ?? "", c.id, ...(c.words ?? [])].join(" "));
    if (score > 0) hits.push({ kind: "command", id: c.id, label: c.label, score, command: c });
  }
  return hits.sort((a, b) => b.score - a.score || (a.kind === b.kind ? 0 : a.kind === "command" ? -1 : 1) || collator.compare(a.label, b.label));
}
