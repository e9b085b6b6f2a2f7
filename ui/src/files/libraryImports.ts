// What a board hands its dropped files and paths to: the library of the
// object's project, so each one becomes a media row the board then places.
import type { Rec } from "../core/model/types";
import { importFilesInto } from "./importFiles";
import { importPathInto } from "./importPaths";

export function libraryImports(object: Rec) {
  return {
    onLibraryImport: async (files: readonly File[]) => (await importFilesInto(object, files)).map((row) => String(row.id)),
    onLibraryImportPath: (path: string) => importPathInto(object, path),
  };
}
