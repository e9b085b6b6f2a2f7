// Voice and video copies made for a share file, in the export folder's
// temporary place, and their clean-up.
import { assetUrl } from "../../core/media/assetUrl";
import { resolveLocalMedia, isManagedRef } from "../../core/media/refs";
import { exportsApi } from "../../core/native/exports";
import { startShareVideo, startToMp4, type JobProgress } from "../../core/native/jobs";
import { mediaApi } from "../../core/native/media";
import { shellApi } from "../../core/native/shell";
import { storageApi } from "../../core/native/storage";
import { t } from "../../core/texts";
import { SHARE_VIDEO_MAX, VOICE_MP4 } from "./limits";

/** A stored source as a page URL; a managed reference resolves, a plain path is allowed first. */
export async function sourceUrl(src: string): Promise<string> {
  if (isManagedRef(src)) return resolveLocalMedia(src);
  await shellApi.allowAssetPath(src);
  return assetUrl(src);
}

/** A stored source as a local path (null when it names none). */
export async function localPath(src: string): Promise<string | null> {
  if (!src) return null;
  if (!isManagedRef(src)) return src;
  const url = await resolveLocalMedia(src).catch(() => null);
  return url ? decodeURIComponent(new URL(url).pathname) : null;
}

async function tempPath(prefix: string): Promise<{ path: string; name: string }> {
  const root = await storageApi.getStorageRoot();
  if (!root) throw new Error(t("share.err_no_video"));
  const name = `${prefix}${Date.now().toString(36)}.mp4`;
  return { path: `${root.replace(/\/+$/, "")}/files/_export/${name}`, name };
}

export interface VoiceCopy {
  url: string;
  path: string;
  mime: string;
  name: string;
  ms: number;
  bytes: number;
}

export async function voiceToMp4(src: string, progress?: JobProgress): Promise<VoiceCopy> {
  const path = await localPath(src);
  if (!path) throw new Error(t("share.err_no_record"));
  const started = Date.now();
  const dest = await tempPath("share-voice-");
  const written = await startToMp4({ path, dest: dest.path }, progress).promise;
  const probe = await mediaApi.probe(written).catch(() => null);
  const mime = probe?.has_video ? "video/mp4" : VOICE_MP4;
  const url = await sourceUrl(written);
  const head = await fetch(url, { method: "HEAD" }).catch(() => null);
  const bytes = Number(head?.headers.get("content-length")) || 0;
  return { url, path: written, mime, name: dest.name, ms: Date.now() - started, bytes };
}

export interface ShareCopy {
  url: string;
  name: string;
  bytes: number;
  over: boolean;
  mime: "video/mp4";
}

/** A light copy of a video for the file, as a job the caller can cancel. */
export async function videoCopy(src: string, progress: JobProgress | undefined, onJob: (job: string) => void): Promise<ShareCopy> {
  const path = await localPath(src);
  if (!path) throw new Error(t("share.err_no_video"));
  const dest = await tempPath("share-video-");
  const job = startShareVideo({ path, dest: dest.path, maxBytes: SHARE_VIDEO_MAX }, progress);
  onJob(job.job);
  const r = await job.promise;
  return { url: await sourceUrl(r.path), name: dest.name, bytes: r.bytes, over: r.over, mime: "video/mp4" };
}

/** Removes a temporary copy; 0 when it could not. */
export const dropVoiceTemp = (name: string): Promise<number> => exportsApi.deleteTemp([name]).catch(() => 0);
