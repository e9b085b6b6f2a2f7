// The media library's clean-up at start: every tenth start the files no
// document part and no task work file names are moved out by the native
// side. A work file that cannot be read could name any file, so then
// nothing is collected.
import type { KestrixDocument } from "../model/types";
import { mediaLibraryApi } from "../native/mediaLibrary";
import { liveRefsWithHomes } from "../units/homes";

export const MEDIA_GC_EVERY = 10;

export type CleanUp = "not-due" | "skipped" | "sent";

export async function mediaCleanUp(doc: KestrixDocument, runs: number, readOnly: boolean): Promise<CleanUp> {
  if (readOnly || runs <= 0 || runs % MEDIA_GC_EVERY !== 0) return "not-due";
  const live = await liveRefsWithHomes(doc);
  if (!live) return "skipped";
  void mediaLibraryApi.mediaGc([...live.media], [...live.proxies]).catch(() => undefined);
  return "sent";
}
