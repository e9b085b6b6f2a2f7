// Where a file dropped into a page goes: into the owner's project library
// when the page has an owner, else (pictures only) into managed media,
// shrunk to a size that shows well.
import { blobToDataUrl } from "../../core/media/base64";
import { inMemoryOk, saveMediaFromDataUrl, saveMediaFromFile, toLibraryRef } from "../../core/media/refs";
import type { Rec } from "../../core/model/types";
import { messageOf } from "../../core/native/errors";
import { t, translate } from "../../core/texts";
import { importFilesReport, shrinkPicture } from "../../files";

export interface UploadDeps {
  importFiles(owner: Rec, files: File[]): Promise<{ rows: Rec[]; results: { error?: string | null }[] }>;
  shrink(file: Blob): Promise<Blob | null>;
  saveFile(file: File): Promise<string>;
  saveDataUrl(dataUrl: string): Promise<string>;
  toDataUrl(blob: Blob): Promise<string>;
}

const appDeps: UploadDeps = {
  importFiles: (owner, files) => importFilesReport(owner, files),
  shrink: shrinkPicture,
  saveFile: saveMediaFromFile,
  saveDataUrl: saveMediaFromDataUrl,
  toDataUrl: (blob) => blobToDataUrl(blob),
};

async function intoLibrary(owner: Rec, file: File, deps: UploadDeps): Promise<{ url: string | null; error: string | null }> {
  try {
    const answer = await deps.importFiles(owner, [file]);
    const id = answer.rows[0]?.id;
    if (typeof id === "string" && id) return { url: toLibraryRef(id), error: null };
    return { url: null, error: answer.results[0]?.error || null };
  } catch (e) {
    return { url: null, error: messageOf(e) || null };
  }
}

async function asPicture(file: File, deps: UploadDeps): Promise<string> {
  if (!inMemoryOk(file.size)) return deps.saveFile(file);
  const shrunk = await deps.shrink(file);
  return deps.saveDataUrl(await deps.toDataUrl(shrunk ?? file));
}

export function uploadForOwner(owner: Rec | null, deps: UploadDeps = appDeps): (file: File) => Promise<string> {
  return async (file) => {
    const library = owner ? await intoLibrary(owner, file, deps) : { url: null, error: null };
    if (library.url) return library.url;
    if (file.type.startsWith("image/")) return asPicture(file, deps);
    if (!owner && !library.error) throw new Error(t("page.upload_not_image"));
    if (library.error) throw new Error(translate("page.upload_failed_why", { v0: library.error }));
    throw new Error(t("media.save_failed"));
  };
}
