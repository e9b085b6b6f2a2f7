// Typed calls of the commands behind opening project and work files: the
// unpacking of collected archives, the owner of a project folder, the shared
// picture pool, the single-file dialog and the crash report of the page.
// Failures are not caught: the caller gets the command's error text.
import { invoke } from "../bridge";

export interface UnzipResult {
  dir: string;
  /** The work file found in the unpacked folder, or null. */
  file: string | null;
  files?: number;
  skipped?: number;
}

export interface PoolResult {
  done: string[];
  missing: string[];
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const projectsApi = {
  /** Unpacks a ZIP into a fresh folder beside it. */
  collectUnzip: (path: string) => invoke<UnzipResult>("collect_unzip", { path }),
  /** The id of the project that owns the folder, or null. */
  ownerOf: (root: string) => invoke<string | null>("qnproject_owner_of", { root }),
  /** Brings the named pictures found under root into the shared media library. */
  poolAdopt: (root: string, names: string[]) => invoke<PoolResult>("pool_adopt", { root, names }),
};

export const fileDialogApi = {
  /** The native dialog that picks one existing file; null when dismissed. */
  pickOpenFile: (filters: FileFilter[], title?: string) =>
    invoke<string | null>("pick_open_file", { title: title ?? null, filters }),
};

export const crashApi = {
  /** The first uncaught error of the run, for the crash report. */
  report: (errorType: string, message: string) => invoke<void>("telemetry_crash", { errorType, message }),
};
