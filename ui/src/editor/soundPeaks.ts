// Waveform peaks for lining clips up by sound: 100 buckets per second of
// the source, read once per file path while the program runs.
import { appStore } from "../core/store/appStore";
import { mediaApi } from "../core/native/media";
import { syncBuckets, type PeakReader, type WorkingTimeline } from "./montage";

const cache = new Map<string, Promise<number[] | null>>();

/**
 * The file of a media row. Linked files carry their own path; library files
 * inside the storage root are resolved by the media library's path lookup,
 * which is not in the interface yet, so they read as unreadable for now.
 */
function mediaPath(mediaId: string | null): string | null {
  const row = appStore.getState().data?.media.find((m) => m.id === mediaId);
  return typeof row?.extPath === "string" && row.extPath ? row.extPath : null;
}

export function soundPeakReader(tl: WorkingTimeline, pathOf: (mediaId: string | null) => string | null = mediaPath): PeakReader {
  return async (clip) => {
    const src = tl.sources.find((s) => s.id === clip.sourceId);
    const path = src && pathOf(src.mediaId);
    if (!src || !path) return null;
    const key = `${path}\u0000${syncBuckets(src.duration)}`;
    let job = cache.get(key);
    if (!job) {
      job = mediaApi.waveform(path, syncBuckets(src.duration)).catch(() => null);
      cache.set(key, job);
      // A failed read may succeed later (the file comes back); only answers stay.
      void job.then((v) => v === null && cache.delete(key));
    }
    return job;
  };
}
