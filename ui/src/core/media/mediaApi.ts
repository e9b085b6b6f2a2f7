// The media interface the editor and the media engine share: probing, peaks
// and the encoder jobs (proxies, reversed and re-interpreted copies), and the
// URLs and paths of media-library rows. Thin: the encoder-tool wrappers and
// the media references do the work.
import { mediaApi, type InterpretAlpha, type InterpretResult, type ProbeInfo, type ProxyResult, type SeqSpec } from "../native/media";
import { cancelJob, startInterpret, startProxy, startReverseProxy, type JobProgress } from "../native/jobs";
import { assetUrl } from "./assetUrl";
import { blobToDataUrl } from "./base64";
import { appStore } from "../store/appStore";
import type { Rec } from "../model/types";
import { cachedRef, libraryEntry, libraryFilePath, libraryPathForRow, noteLibraryRow, resolveLibraryRef, toLibraryRef } from "./refs";

export const PEAKS_PER_SEC = 20;

export type MediaJob<T> = { job: string; promise: Promise<T>; cancel: () => Promise<void> };

const asJob = <T>(started: { job: string; promise: Promise<T> }): MediaJob<T> => ({ ...started, cancel: () => cancelJob(started.job) });

/** How many peaks the importer asks for a source of this length. */
export const peakBuckets = (duration: number): number =>
  Math.min(20000, Math.max(64, Math.round((Number.isFinite(duration) ? duration : 0) * PEAKS_PER_SEC)));

export const probeMedia = (path: string): Promise<ProbeInfo> => mediaApi.probe(path);

export const waveform = (path: string, buckets: number): Promise<number[]> => mediaApi.waveform(path, buckets);

const ratioOnly = (onRatio?: (ratio: number) => void): JobProgress | undefined => (onRatio ? (r) => onRatio(r) : undefined);

export const makeProxy = (source: { path: string; seq?: SeqSpec | null; view: boolean }, onRatio?: (ratio: number) => void): MediaJob<ProxyResult> =>
  asJob(startProxy(source, ratioOnly(onRatio)));

export const makeReverseProxy = (path: string, from: number, to: number, onRatio?: (ratio: number) => void): MediaJob<string> =>
  asJob(startReverseProxy({ path, in: from, out: to }, ratioOnly(onRatio)));

export const interpretFootage = (
  source: { path: string; fps: number; alpha: InterpretAlpha; loops: number },
  onRatio?: (ratio: number) => void,
): MediaJob<InterpretResult> => asJob(startInterpret(source, ratioOnly(onRatio)));

/** The asset URL of a file path; null for an empty one. */
export const proxyUrl = (path: string | null | undefined): string | null => (path ? assetUrl(path) : null);

const urlListeners = new Set<(mediaId: string) => void>();

/** Told with the media id whenever a `mediaUrlOf` resolution completes. */
export function onMediaUrl(listener: (mediaId: string) => void): () => void {
  urlListeners.add(listener);
  return () => void urlListeners.delete(listener);
}

/** The library file's URL when already known; otherwise null while it is resolved. */
/** The library row: the one the references know, else a row just added to the document (then noted for them). */
export function libraryRowOf(mediaId: string): Rec | undefined {
  const known = libraryEntry(mediaId);
  if (known) return known;
  const row = appStore.getState().data?.media.find((m) => m.id === mediaId);
  if (row) noteLibraryRow(row);
  return row;
}

export function mediaUrlOf(mediaId: string): string | null {
  const ref = toLibraryRef(mediaId);
  const known = cachedRef(ref);
  if (known !== undefined) return known;
  libraryRowOf(mediaId);
  void resolveLibraryRef(ref).then(
    () => {
      for (const fn of [...urlListeners]) fn(mediaId);
    },
    () => undefined,
  );
  return null;
}

/** The row's file path; an outside file is added to the asset scope first. A row just added is taken from the document. */
export function mediaPathOf(mediaId: string): Promise<string> {
  const row = libraryRowOf(mediaId);
  return row ? libraryPathForRow(row) : libraryFilePath(mediaId);
}

/** The row's file URL: the known one, else from its path (a row just added included). */
export async function mediaFileUrl(mediaId: string): Promise<string> {
  return mediaUrlOf(mediaId) ?? assetUrl(await mediaPathOf(mediaId));
}

/** The row's content as a data URL (to redraw a still in sRGB). */
export async function mediaDataUrl(mediaId: string): Promise<string> {
  const url = await resolveLibraryRef(toLibraryRef(mediaId));
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(`media ${mediaId}: ${answer.status}`);
  return blobToDataUrl(await answer.blob());
}
