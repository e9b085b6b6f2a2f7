// The review home's list: each session's summary, the three filters with
// their counts, the search by name and the kind chips.
import type { ReviewSession } from "../model/session";

export type SessionKind = "image" | "video" | "mixed";

export interface SessionSummary {
  versions: number;
  notes: number;
  open: number;
  kind: SessionKind;
}

export function summaryOf(s: ReviewSession): SessionSummary {
  const notes = s.versions.flatMap((v) => v.comments);
  const kinds = new Set(s.versions.map((v) => v.kind));
  return {
    versions: s.versions.length,
    notes: notes.length,
    open: notes.filter((c) => c.status !== "done").length,
    kind: kinds.size === 1 ? [...kinds][0]! : "mixed",
  };
}

export type HomeFilter = "all" | "open" | "done";
export type KindChip = "all" | "video" | "image";

export function passes(sum: SessionSummary, filter: HomeFilter): boolean {
  if (filter === "open") return sum.open > 0;
  if (filter === "done") return sum.notes > 0 && sum.open === 0;
  return true;
}

export const filterCounts = (sessions: readonly ReviewSession[]): Record<HomeFilter, number> => {
  const sums = sessions.map(summaryOf);
  return { all: sums.length, open: sums.filter((x) => passes(x, "open")).length, done: sums.filter((x) => passes(x, "done")).length };
};

export function homeRows(sessions: readonly ReviewSession[], o: { filter: HomeFilter; kind: KindChip; search: string }): ReviewSession[] {
  const q = o.search.trim().toLocaleLowerCase();
  return sessions.filter((s) => {
    const sum = summaryOf(s);
    if (!passes(sum, o.filter)) return false;
    // A session of both kinds passes either chip.
    if (o.kind !== "all" && sum.kind !== "mixed" && sum.kind !== o.kind) return false;
    return q === "" || s.name.toLocaleLowerCase().includes(q);
  });
}

const MONTHS = ["янв", "фев", "мар", "апр", "мая", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"];

/** Day, short month and two-digit year; nothing for dates before 2000. */
export function shortDate(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime()) || d.getFullYear() < 2000) return "";
  return `${d.getDate()} ${MONTHS[d.getMonth()]} ${String(d.getFullYear() % 100).padStart(2, "0")}`;
}
