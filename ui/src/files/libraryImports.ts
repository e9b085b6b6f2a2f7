// What a board hands its dropped files and paths to: the library of the
// object's project, so each one becomes a media row the board then places;
// and where a put picture's file moves within the work's folder.
import type { Rec } from "../core/model/types";
import { importedIds } from "./importFiles";
import { importPathInto } from "./importPaths";
import { moveMediaInto } from "./moveMedia";

export function libraryImports(object: Rec) {
  return {
    onLibraryImport: (files: readonly File[]) => importedIds(object, files),
    onLibraryImportPath: (path: string) => importPathInto(object, path),
    onLibraryMove: (mediaId: string, folder: readonly string[]) => moveMediaInto(object, mediaId, folder),
  };
}
