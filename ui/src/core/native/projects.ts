// Typed calls of the commands behind opening project and work files: the
// unpacking of collected archives, the owner of a project folder, what lies
// inside it and its trash, the older project and hub documents, the shared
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

/** What `project_size` weighs, in bytes. */
export interface ProjectSize {
  exists: boolean;
  doc_bytes: number;
  media_bytes: number;
  media_files: number;
  cache_bytes: number;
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
  /** The default place for new projects; with make, made (its documents folder too) or an error saying why not. */
  home: (make = false) => invoke<string>("qnproject_home", { make }),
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
  /** Whether path lies strictly inside the project folder root. */
  inside: (root: string, path: string) => invoke<boolean>("qnproject_inside", { root, path }),
  /** Moves a file of the project into the desktop's trash; refuses anything outside it. */
  trashInProject: (root: string, path: string) => invoke<void>("os_trash_in_project", { root, path }),
  /** Moves a file of the project into the files area's trash; answers its name there (null when it was already gone). */
  toFilesTrash: (root: string, path: string) => invoke<string | null>("project_file_to_trash", { root, path }),
  /** Moves the files area's trashed file back to its place in the project. */
  fromFilesTrash: (root: string, name: string, path: string) => invoke<void>("project_file_from_trash", { root, name, path }),
  /** Brings the named pictures found under root into the shared media library. */
  poolAdopt: (root: string, names: string[]) => invoke<PoolResult>("pool_adopt", { root, names }),
};

/** The older project folders ("project.qnd", "media", "cache") and hub folders ("hub.qnhub"). */
export const projectDocsApi = {
  make: (parent: string, name: string) => invoke<string>("project_make", { parent, name }),
  read: (dir: string) => invoke<string | null>("project_read", { dir }),
  write: (dir: string, text: string) => invoke<void>("project_write", { dir, text }),
  alive: (dir: string) => invoke<boolean>("project_alive", { dir }),
  size: (dir: string) => invoke<ProjectSize>("project_size", { dir }),
  /** The path of a media file named by a reference or a bare name, or null. */
  findMedia: (dir: string, name: string) => invoke<string | null>("project_find_media", { dir, name }),
  /** Copies a file into the project's media under a free name; answers "media/…". */
  mediaPut: (dir: string, src: string) => invoke<string>("project_media_put", { dir, src }),
  hubRead: (path: string) => invoke<string | null>("hub_read", { path }),
  hubWrite: (path: string, text: string) => invoke<void>("hub_write", { path, text }),
};

/** A filter for a program file: programs here have no extension, so every file is shown. */
export const programFilter = (name: string): FileFilter[] => [{ name, extensions: ["*"] }];

export const fileDialogApi = {
  /** The native dialog that picks one existing file; null when dismissed. */
  pickOpenFile: (filters: FileFilter[], title?: string) =>
    invoke<string | null>("pick_open_file", { title: title ?? null, filters }),
  /** The same dialog for several files; null when dismissed. */
  pickOpenFiles: (filters: FileFilter[], title?: string) =>
    invoke<string[] | null>("pick_open_file", { title: title ?? null, filters, multiple: true }),
};

export const crashApi = {
  /** The first uncaught error of the run, for the crash report. */
  report: (errorType: string, message: string) => invoke<void>("telemetry_crash", { errorType, message }),
};
