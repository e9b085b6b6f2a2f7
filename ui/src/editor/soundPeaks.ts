// Waveform peaks for lining clips up by sound: 100 buckets per second of
// the source, read once per file path while the program runs.
import { appStore } from "../core/store/appStore";
import { libraryPathForRow } from "../core/media/refs";
import { mediaApi } from "../core/native/media";
import { syncBuckets, type PeakReader, type WorkingTimeline } from "../montage";

const cache = new Map<string, Promise<number[] | null>>();

/** The file of a media row: its outside path, or the library file in its owner's folder; null when unknown. */
async function mediaPath(mediaId: string | null): Promise<string | null> {
  const row = appStore.getState().data?.media.find((m) => m.id === mediaId);
  if (!row) return null;
  return libraryPathForRow(row).catch(() => null);
}

export function soundPeakReader(tl: WorkingTimeline, pathOf: (mediaId: string | null) => Promise<string | null> = mediaPath): PeakReader {
  return async (clip) => {
    const src = tl.sources.find((s) => s.id === clip.sourceId);
    const path = src ? await pathOf(src.mediaId) : null;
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
