// The source of a media row: an existing one is reused; a picture becomes
// a still of 3600 s at its natural size; anything else is probed.
import { uid } from "../../core/model/uid";
import { mediaFileUrl, mediaPathOf, probeMedia } from "../../core/media/mediaApi";
import type { Rec } from "../../core/model/types";
import { translate } from "../../core/texts";
import { kindOf } from "../../core/media/kinds";
import { appStore } from "../../core/store/appStore";
import { normalizeSource, type MediaSource, type MontageProject } from "../../montage";

export const STILL_SECONDS = 3600;
const IMAGE_WAIT_MS = 8000;

export const rowName = (row: Rec): string => String(row.name ?? "");

export function importableKind(row: Rec): "image" | "video" | "audio" | null {
  const kind = kindOf(rowName(row), typeof row.type === "string" ? row.type : "");
  return kind === "image" || kind === "video" || kind === "audio" ? kind : null;
}

/** A source already made for the row (or interpreted from it). */
export const existingSource = (project: Pick<MontageProject, "sources">, mediaId: string): MediaSource | undefined =>
  project.sources.find((s) => s.kind === "media" && (s.mediaId === mediaId || s.interp?.from?.mediaId === mediaId)) ??
  project.sources.find((s) => s.kind === "still" && s.mediaId === mediaId);

/** A row of another object moves its home to the edited one, which now uses it; true when it moved. */
export function rehomeRow(mediaId: string, objectId: string | null | undefined): boolean {
  const { data, persist } = appStore.getState();
  const row = data?.media.find((m) => m.id === mediaId);
  if (!data || !row || !objectId || typeof row.homeId !== "string" || !row.homeId || row.homeId === objectId) return false;
  persist({ ...data, media: data.media.map((m) => (m.id === mediaId ? { ...m, homeId: objectId } : m)) });
  return true;
}

/** The natural size of a picture; 0 × 0 when it cannot be loaded in time. */
async function pictureSize(mediaId: string): Promise<{ w: number; h: number }> {
  try {
    // A row the import has just added is not in the library's index yet: its path comes from the document.
    const url = await mediaFileUrl(mediaId);
    const img = new Image();
    img.src = url;
    await Promise.race([img.decode(), new Promise((_, no) => setTimeout(() => no(new Error("timeout")), IMAGE_WAIT_MS))]);
    return { w: img.naturalWidth, h: img.naturalHeight };
  } catch {
    return { w: 0, h: 0 };
  }
}

/** A new source for the row; throws the reason when it cannot be one. */
export async function makeSource(row: Rec): Promise<MediaSource | null> {
  const kind = importableKind(row);
  if (!kind) return null;
  const id = String(row.id);
  if (kind === "image") {
    const size = await pictureSize(id);
    return normalizeSource({ id: uid(), kind: "still", mediaId: id, name: rowName(row), duration: STILL_SECONDS, ...size, fps: 0, hasAudio: false, hasVideo: true });
  }
  const info = await probeMedia(await mediaPathOf(id));
  if (!info.has_video && !info.has_audio) throw new Error(translate("editor.src.no_av"));
  return normalizeSource({
    id: uid(),
    kind: "media",
    mediaId: id,
    name: rowName(row),
    duration: info.duration ?? 0,
    w: info.width,
    h: info.height,
    fps: info.fps ?? 0,
    hasAudio: info.has_audio,
    hasVideo: info.has_video,
    ...(info.has_audio ? { peaksLater: true } : {}),
  });
}
