// Typed calls of the project folder commands: the folder watcher with its
// "projfs-changed" event, link files, listing, resolution, stamps, saved
// project files, new folders, renames and collect; files put, placed and
// moved into folders, whole trees moved or mirrored as link files, moved
// files found again, and a work's default folders.
// Failures are not caught: the caller gets the command's error text.
import { invoke, listen, type Unlisten } from "../bridge";

/** One entry of a folder listing; folders come first. */
export interface ProjfsEntry {
  path: string;
  /** A link file's name without ".qnlink": the target's name. */
  name: string;
  /** The entry itself is a folder (a link to one is not). */
  dir: boolean;
  link: boolean;
  target: string | null;
  size: number;
  /** A link file whose target cannot be reached. */
  missing: boolean;
}

export interface ProjfsCollectResult {
  /** The names the copies got in `dir`, in order. */
  copied: string[];
  /** The entries of `files` whose file was not found, as sent. */
  missing: string[];
  dir: string;
}

export interface ProjfsPutResult {
  path: string;
  /** False when a file of that name already held exactly these bytes. */
  created: boolean;
}

export interface ProjfsRelinkMatch {
  old: string;
  /** Where a file of that name (any letter case) lies now, or null. */
  new: string | null;
}

export const PROJFS_CHANGED = "projfs-changed";

export const projfsApi = {
  /** Watches the folders recursively, replacing the watch before; answers how many are watched. */
  watch: (roots: string[]) => invoke<number>("projfs_watch", { roots }),
  watched: () => invoke<string[]>("projfs_watched"),
  unwatch: () => invoke<void>("projfs_unwatch"),
  /** Writes "<name of original>.qnlink" into dir; answers its path. */
  link: (dir: string, original: string) => invoke<string>("projfs_link", { dir, original }),
  scan: (dir: string) => invoke<ProjfsEntry[]>("projfs_scan", { dir }),
  /** Link files become their targets; other paths stay. */
  resolve: (paths: string[]) => invoke<string[]>("projfs_resolve", { paths }),
  /** "{size}-{modified ms}", or null when there is no such file. */
  stamp: (path: string) => invoke<string | null>("projfs_stamp", { path }),
  readSave: (path: string) => invoke<string>("projfs_read_save", { path }),
  mkdir: (path: string) => invoke<void>("projfs_mkdir", { path }),
  /** Answers the new path. */
  rename: (path: string, name: string) => invoke<string>("projfs_rename", { path, name }),
  collect: (files: string[], dest: string) => invoke<ProjfsCollectResult>("projfs_collect", { files, dest }),
  /**
   * Writes Base64 bytes into dir under the name (or a generated one with
   * `fresh`); the same bytes already there are answered as they are.
   */
  put: (dir: string, name: string, base64Data: string, fresh = false) =>
    invoke<ProjfsPutResult>("projfs_put", { dir, name, base64Data, fresh }),
  /** Moves a file (a link file's target) into dir; answers its new path. */
  moveFile: (src: string, dir: string) => invoke<string>("projfs_move_file", { src, dir }),
  /** 1 after a move in one step, the files copied after a copy, 0 when src is missing. */
  moveTree: (src: string, dest: string) => invoke<number>("projfs_move_tree", { src, dest }),
  /** A link file in dest for every file under src; answers how many. */
  linkTree: (src: string, dest: string) => invoke<number>("projfs_link_tree", { src, dest }),
  relinkFolder: (oldPaths: string[], newDir: string) =>
    invoke<ProjfsRelinkMatch[]>("projfs_relink_folder", { oldPaths, newDir }),
  /** Makes the missing default folders of a work; answers the names made now. */
  defaultFolders: (root: string) => invoke<string[]>("projfs_default_folders", { root }),
  /**
   * Calls `handler` with the changed paths of every "projfs-changed" batch;
   * a payload that is not a list of texts comes as null (list everything again).
   */
  onChanged: (handler: (paths: string[] | null) => void): Promise<Unlisten> =>
    listen<unknown>(PROJFS_CHANGED, (e) => {
      const p = e.payload;
      handler(Array.isArray(p) && p.every((x) => typeof x === "string") ? (p as string[]) : null);
    }),
};
