// Typed calls of the commands behind opening project and work files: the
// unpacking of collected archives, the owner of a project folder, the shared
// picture pool, the single-file dialog and the crash report of the page;
// making, naming, moving and extending project folders.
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

/** An area of the program that may own a folder in a project folder. */
export type ProjectArea = "notes" | "canvas" | "edit" | "three" | "review";

export interface ProjectLayout {
  root: string;
  /** The work file's path; the file itself is written later. */
  file: string;
  /** The area folders made, in the fixed order of the areas. */
  folders: string[];
}

export const projectsApi = {
  create: (parent: string, folder: string, fileStem: string, areas: ProjectArea[], flat = true) =>
    invoke<ProjectLayout>("qnproject_create", { parent, folder, fileStem, areas, flat }),
  /** A folder name not yet taken in parent (the name alone). */
  freeName: (parent: string, name: string) => invoke<string>("qnproject_free_name", { parent, name }),
  /** Whether each root is a folder, in the same order. */
  rootsExist: (roots: string[]) => invoke<boolean[]>("qnproject_roots_exist", { roots }),
  /** Gives the work file another stem; answers its new path. */
  renameFile: (file: string, stem: string) => invoke<string>("qnproject_rename_file", { file, stem }),
  /** Moves a project folder into toParent under a free name; answers its new path. */
  move: (from: string, toParent: string, name: string) =>
    invoke<string>("qnproject_move", { from, toParent, name }),
  /** Makes an area's folder in a project folder; answers its path. */
  addArea: (root: string, area: ProjectArea) => invoke<string>("qnproject_add_area", { root, area }),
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
