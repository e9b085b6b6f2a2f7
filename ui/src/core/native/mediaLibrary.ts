// Typed calls of the media library: stores that name files by their content,
// the full path of a stored file, the pool export into a folder and the
// collection of files the document no longer names.
import { invoke } from "../bridge";
import type { PoolResult } from "./projects";

/** What a collection moved into the trash, and what it left for being younger than a day. */
export interface MediaGcCounts {
  media: number;
  proxies: number;
  bytes: number;
  too_new: number;
}

export const mediaLibraryApi = {
  /** Stores base64 bytes; answers the media file name "<hash>.<ext>". */
  saveMedia: (base64Data: string, ext: string) => invoke<string>("save_media", { base64Data, ext }),
  /** Stores a copy of a file without loading it; answers the media file name. */
  saveMediaFromPath: (path: string) => invoke<string>("save_media_from_path", { path }),
  /** The full path of a media file of the library. */
  getMediaPath: (relpath: string) => invoke<string>("get_media_path", { relpath }),
  /** Places library files of the given names into dir. */
  poolExport: (names: string[], dir: string) => invoke<PoolResult>("pool_export", { names, dir }),
  /** Moves unnamed files older than a day into the trash; force skips the guard against an empty list. */
  mediaGc: (liveMedia: string[], liveProxies: string[], force = false) =>
    invoke<MediaGcCounts>("media_gc", { liveMedia, liveProxies, force }),
};
