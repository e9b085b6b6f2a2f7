// How the reviewer's answer to a version goes out: first, as a replacement
// of the one sent, or as an addition when the walkthrough only grew at its
// end since the last send.
import type { InboxAnswer } from "../client/inbox";
import type { FbAnswerMark, WalkthroughRecord } from "../model/session";

export const GROWTH_MIN_S = 0.95;
export const SEG_TOLERANCE_S = 0.05;

export type SendMode = { kind: "none" } | { kind: "first" } | { kind: "replace" } | { kind: "addition"; seconds: number };

const near = (a: number, b: number): boolean => Math.abs(a - b) <= SEG_TOLERANCE_S;
const r3 = (v: number): number => Math.round(v * 1000) / 1000;

/** The record's segments as [start, duration] pairs; a record without segments is one segment. */
export function segmentsOf(rec: Pick<WalkthroughRecord, "dur" | "segments">): [number, number][] {
  if (rec.segments && rec.segments.length > 0) return rec.segments.map((s) => [r3(s.start_sec), r3(s.duration_sec)]);
  return [];
}

/** The mark kept when an answer is sent. */
export const answerMark = (rec: Pick<WalkthroughRecord, "at" | "dur" | "segments">): FbAnswerMark => ({ at: rec.at, dur: r3(rec.dur), segs: segmentsOf(rec) });

function isPrefix(marked: readonly [number, number][], now: readonly [number, number][]): boolean {
  if (marked.length === 0) return true;
  if (marked.length >= now.length) return false;
  return marked.every(([start, dur], i) => near(start, now[i]![0]) && (i === marked.length - 1 || near(dur, now[i]![1])));
}

/** `answer` is the version's answer as the inbox lists it; a sent one exists once the service has it. */
export function sendMode(rec: WalkthroughRecord | null, mark: FbAnswerMark | null, answer: InboxAnswer | null): SendMode {
  if (!rec) return { kind: "none" };
  const sent = answer !== null && (answer.status === "sent" || answer.status === "downloaded");
  if (!mark || !sent) return { kind: "first" };
  if (rec.at !== mark.at) return { kind: "replace" };
  const growth = rec.dur - mark.dur;
  if (growth >= GROWTH_MIN_S && isPrefix(mark.segs, segmentsOf(rec))) return { kind: "addition", seconds: Math.round(growth) };
  return { kind: "replace" };
}
