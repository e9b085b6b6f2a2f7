// Source posters for clips without a thumbnail strip: the media row's own
// poster when it has one, else one taken through the encoder tool and kept
// in the media folder; a failure is tried again as strip tiles are.
import { mediaPathOf } from "../../core/media/mediaApi";
import { resolveLocalMedia, toLocalMediaRef } from "../../core/media/refs";
import { mediaApi } from "../../core/native";
import { appStore } from "../../core/store/appStore";
import type { MediaSource } from "../../montage";
import { due, redrawWhenRetryDue, RETRIES, tell, type Tile } from "./thumbs";

const posters = new Map<string, Tile>();

const rowThumb = (mediaId: string): string => {
  const thumb = appStore.getState().data?.media.find((m) => m.id === mediaId)?.thumb;
  return typeof thumb === "string" ? thumb : "";
};

async function fetchPoster(mediaId: string): Promise<void> {
  const old = posters.get(mediaId) ?? { url: null, failures: 0, failedAt: 0, loading: false };
  posters.set(mediaId, { ...old, loading: true });
  let url: string | null = null;
  try {
    let ref = rowThumb(mediaId);
    if (!ref) ref = toLocalMediaRef(await mediaApi.poster(await mediaPathOf(mediaId)));
    url = await resolveLocalMedia(ref);
  } catch {
    url = null;
  }
  posters.set(mediaId, url ? { url, failures: 0, failedAt: 0, loading: false } : { url: null, failures: old.failures + 1, failedAt: Date.now(), loading: false });
  tell();
  if (!url && old.failures + 1 <= RETRIES) redrawWhenRetryDue();
}

/** The address of the source's poster when known; asks for it otherwise. */
export function posterOf(src: MediaSource): string | null {
  if (!src.mediaId) return null;
  const entry = posters.get(src.mediaId);
  if (entry?.url) return entry.url;
  if (due(entry, Date.now())) void fetchPoster(src.mediaId);
  return null;
}

export function resetPostersForTests(): void {
  posters.clear();
}
