// Keeping one generated picture: in the media store first, then, with a
// project known, as a file of that project's "Генерации" folder under the
// program's own name, with its version stamp and a journal line. A failure
// throws, so a paid job is not acknowledged and comes back.
import { getMediaPath, toLibraryRef, toLocalMediaRef } from "../../core/media/refs";
import type { Rec } from "../../core/model/types";
import { mediaLibraryApi } from "../../core/native/mediaLibrary";
import type { PictureSaveHow } from "../context";
import { markStored } from "./progress";
import { storeGenerated } from "./results";

export interface Kept {
  /** "library://" when the project took it, else the media-store address. */
  ref: string;
  path: string;
  v: string;
  inProject: boolean;
}

/** An open board's own saver: the picture's "library://" address, or null when the board could not keep it. */
export type PictureSaver = (src: string, how: PictureSaveHow) => Promise<string | null>;

/**
 * With a board's saver the picture goes where that board keeps it, filed
 * under its model; should the board fail, it is kept here as without one, so
 * the board says nothing of its failure.
 */
export async function keepPicture(dataUrl: string, key: string, model: string, object: Rec | null, saver: PictureSaver | null = null): Promise<Kept> {
  const onBoard = saver ? await saver(dataUrl, { model, quiet: true }).catch(() => null) : null;
  if (onBoard) return stamped(onBoard, key, true);
  const b64 = dataUrl.slice(dataUrl.indexOf(",") + 1);
  return keepMedia(toLocalMediaRef(await mediaLibraryApi.saveMedia(b64, "png")), key, model, object, "image");
}

/** A file already in the media store (a fetched video, a sound) kept the same way. */
export async function keepMedia(stored: string, key: string, model: string, object: Rec | null, kind: "image" | "video" | "audio"): Promise<Kept> {
  let ref = stored;
  let inProject = false;
  if (object) {
    const stored = await storeGenerated({ object, ref, model, kind });
    if (stored) {
      ref = toLibraryRef(String(stored.row.id));
      inProject = true;
    }
  }
  return stamped(ref, key, inProject);
}

async function stamped(ref: string, key: string, inProject: boolean): Promise<Kept> {
  const path = await getMediaPath(ref);
  const mark = await markStored(ref, key).catch(() => ({ path, v: "" }));
  return { ref, path, v: mark.v, inProject };
}
