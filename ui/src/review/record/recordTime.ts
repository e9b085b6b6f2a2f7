// Where a note stands on a walkthrough's own time line. Continued parts
// carry on the earlier part's time, so a note's recording time is already
// a place on the joined record; a time past the record's end belongs to a
// part that is no longer there.
import { inRecordScope } from "../model/ops";
import type { ReviewSession, WalkthroughRecord } from "../model/session";

// Recording times are kept to the millisecond, the record's length is not.
const ROUNDING = 0.01;

/** The recording time of a note (else the earliest of its drawings') on the record under `key`, or null. */
export function noteRecordTime(s: ReviewSession, key: string, record: WalkthroughRecord, noteId: string): number | null {
  for (const v of s.versions) {
    const note = v.comments.find((c) => c.id === noteId);
    if (!note) continue;
    if (!inRecordScope(s, key, v)) return null;
    const ids = new Set([...(note.shapeIds ?? []), ...(note.shapeId ? [note.shapeId] : [])]);
    const drawn = v.shapes.filter((sh) => ids.has(sh.id) && sh.recT !== undefined).map((sh) => sh.recT!);
    const at = note.recT ?? (drawn.length > 0 ? Math.min(...drawn) : undefined);
    return at !== undefined && at >= 0 && at <= record.dur + ROUNDING ? Math.min(at, record.dur) : null;
  }
  return null;
}
