// Material that left the media library: its sources go with every clip
// using them and every transition touching those clips.
import type { OpResult, WorkingTimeline } from "../types";
import { unchanged } from "./clips";

export function removeMediaSources(tl: WorkingTimeline, mediaIds: readonly string[]): OpResult {
  const gone = new Set(mediaIds);
  const sources = new Set(tl.sources.filter((s) => s.mediaId && gone.has(s.mediaId)).map((s) => s.id));
  if (!sources.size) return unchanged(tl);
  const clips = new Set(tl.clips.filter((c) => c.sourceId && sources.has(c.sourceId)).map((c) => c.id));
  return {
    tl: {
      ...tl,
      sources: tl.sources.filter((s) => !sources.has(s.id)),
      clips: tl.clips.filter((c) => !clips.has(c.id)),
      transitions: tl.transitions.filter((t) => !clips.has(t.aId) && !clips.has(t.bId)),
    },
  };
}

/** Media rows the editor saw before that are no longer in the library. */
export function vanishedMedia(seen: ReadonlySet<string>, rows: readonly { id?: unknown }[]): string[] {
  const present = new Set(rows.map((r) => r.id));
  return [...seen].filter((id) => !present.has(id));
}
