// The release history carried inside the interface, so the changes can be
// shown without a network. Read once, when the interface loads.
import raw from "./changelog.json";

export type ReleaseKind = "new" | "improved" | "fixed";
export type ItemKind = ReleaseKind | "changes";

export interface ReleaseItem {
  type: ItemKind;
  text: string;
  textEn?: string;
}

export interface ReleaseEntry {
  version: string;
  /** "YYYY-MM-DD", or any text shown as it is. */
  date: string;
  notes: ReleaseItem[];
}

const KINDS: readonly string[] = ["new", "improved", "fixed"];

const textOf = (v: unknown): string => (typeof v === "string" ? v : "");

function readItem(value: unknown): ReleaseItem | null {
  if (!value || typeof value !== "object") return null;
  const rec = value as Record<string, unknown>;
  const text = textOf(rec.text);
  if (text.trim() === "") return null;
  const type = (KINDS.includes(textOf(rec.type)) ? rec.type : "improved") as ReleaseKind;
  const en = textOf(rec.text_en).trim();
  return en ? { type, text, textEn: en } : { type, text };
}

/** The stored record read leniently: no text, no item; unknown kinds count as improvements; empty releases go. */
export function readChangelog(value: unknown): ReleaseEntry[] {
  if (!Array.isArray(value)) return [];
  const out: ReleaseEntry[] = [];
  for (const entry of value) {
    if (!entry || typeof entry !== "object") continue;
    const rec = entry as Record<string, unknown>;
    const version = textOf(rec.version).trim();
    const notes = (Array.isArray(rec.notes) ? rec.notes : []).map(readItem).filter((x): x is ReleaseItem => x !== null);
    if (version && notes.length > 0) out.push({ version, date: textOf(rec.date), notes });
  }
  return out;
}

const BUILT_IN: readonly ReleaseEntry[] = readChangelog(raw);

/** Newest release first. */
export const builtInReleases = (): readonly ReleaseEntry[] => BUILT_IN;
