// The entry points that bring paths and File objects into a piece of work
// and tell the user in one warning what failed.
import type { Rec } from "../core/model/types";
import { fileDialogApi } from "../core/native/projects";
import { t } from "../core/texts";
import { notify } from "../frame/notices";
import { appFilesStore, type FilesStore } from "./filesStore";
import { importFilesReport, type FileImportOptions } from "./importFiles";
import { failLine } from "./importNotes";
import { importPathsFast } from "./importPaths";

export interface ImportRequest {
  paths?: readonly string[];
  files?: readonly File[];
  opts?: FileImportOptions;
  store?: FilesStore;
}

/** The new rows; the failures of both kinds as one warning. */
export async function importToProject(obj: Rec, request: ImportRequest): Promise<Rec[]> {
  const store = request.store ?? request.opts?.store ?? appFilesStore;
  const rows: Rec[] = [];
  const results = [];
  if (request.paths && request.paths.length > 0) {
    const answer = await importPathsFast(obj, request.paths, { store });
    rows.push(...answer.rows);
    results.push(...answer.results);
  }
  if (request.files && request.files.length > 0) {
    const answer = await importFilesReport(obj, request.files, null, { ...request.opts, store });
    rows.push(...answer.rows);
    results.push(...answer.results);
  }
  const line = failLine(results);
  if (line !== "") notify(line, "warn");
  return rows;
}

/** One path in; its row, or null when it failed. */
export async function importPathInto(obj: Rec, path: string, store: FilesStore = appFilesStore): Promise<Rec | null> {
  const answer = await importPathsFast(obj, [path], { store });
  const id = answer.results[0]?.id;
  return (id && store.doc()?.media.find((r) => r.id === id)) || null;
}

/** The system dialog for several files, then their import; nothing when dismissed. */
export async function pickAndImport(obj: Rec, store: FilesStore = appFilesStore): Promise<Rec[]> {
  const paths = await fileDialogApi.pickOpenFiles([], t("import.pick_title"));
  if (!paths || paths.length === 0) return [];
  return importToProject(obj, { paths, store });
}
