// What a frame sent to the editor did not carry over, as notice lines in a
// fixed order: failed pictures, kept rows, items taken by overlap, each
// feature met, nested frames.
import { t, translate } from "../../../core/texts";

export interface SendTally {
  failedPictures: number;
  keptRows: number;
  byOverlap: number;
  /** Feature key → number of items that have it, in the order met. */
  features: ReadonlyMap<string, number>;
  nested: number;
}

export const emptyTally = (): SendTally => ({ failedPictures: 0, keptRows: 0, byOverlap: 0, features: new Map(), nested: 0 });

export function reportLines(tally: SendTally): string[] {
  const lines: string[] = [];
  if (tally.failedPictures > 0) lines.push(translate("bridge.no_image", { v0: tally.failedPictures }));
  if (tally.keptRows > 0) lines.push(translate("bridge.rows_kept", { v0: tally.keptRows }));
  if (tally.byOverlap > 0) lines.push(translate("bridge.by_overlap", { v0: tally.byOverlap }));
  for (const [key, n] of tally.features) if (n > 0) lines.push(`${t(key)}: ${n}`);
  if (tally.nested > 0) lines.push(translate("bridge.nested_skipped", { v0: tally.nested }));
  return lines;
}

export type SendNotice = { kind: "warning" | "ok"; text: string };

/** The notice closing a send: the report when anything was left out, else the ok line. */
export function sendNotice(tally: SendTally, compName: string): SendNotice {
  const lines = reportLines(tally);
  if (lines.length) return { kind: "warning", text: translate("bridge.report", { v0: lines.join("; ") }) };
  return { kind: "ok", text: translate("bridge.done", { v0: compName }) };
}
