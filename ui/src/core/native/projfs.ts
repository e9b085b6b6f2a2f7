// Typed calls of the project folder commands: the folder watcher with its
// "projfs-changed" event, link files, listing, resolution, stamps, saved
// project files, new folders, renames and collect.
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
   * Calls `handler` with the changed paths of every "projfs-changed" batch;
   * a payload that is not a list of texts comes as null (list everything again).
   */
  onChanged: (handler: (paths: string[] | null) => void): Promise<Unlisten> =>
    listen<unknown>(PROJFS_CHANGED, (e) => {
      const p = e.payload;
      handler(Array.isArray(p) && p.every((x) => typeof x === "string") ? (p as string[]) : null);
    }),
};
