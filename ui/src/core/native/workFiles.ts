// Typed calls of the work-file commands: a task's or project's work file
// read and written by path, and a task's home folder read with progress and
// written with its one-time safety copy. Failures are not caught: the caller
// gets the command's error text.
import { invoke, listen, type Unlisten } from "../bridge";
import { uid } from "../model/uid";

/** Entry name -> entry text (each a JSON text of the interface's). */
export type WorkEntries = Record<string, string>;

/** The payload of "unit-read". */
export interface UnitReadProgress {
  job: string;
  done: number;
  /** The file's size; 0 when it could not be learned. */
  total: number;
}

export interface HomeReadOptions {
  /** Called with the bytes read so far and the file's size. */
  onProgress?: (done: number, total: number) => void;
  /** Stay with the ".qnproject" file the task was opened from. */
  bind?: boolean;
  /** The job id the "unit-read" events carry; made up when only onProgress is given. */
  job?: string;
}

// `bind` is sent only when on: absent means off.
const bindArg = (bind: boolean | undefined) => (bind ? { bind: true } : {});

export const workFileApi = {
  /** The entries of a work file in either form. */
  read: (path: string) => invoke<WorkEntries>("qnproject_read", { path }),
  /** Writes the form the name asks for; foreign entries of the old file stay. */
  write: (path: string, entries: WorkEntries) => invoke<void>("qnproject_write", { path, entries }),
  /** The work file of a task's home folder; with onProgress, "unit-read" events feed it. */
  readHome: async (root: string, file: string, opts: HomeReadOptions = {}): Promise<WorkEntries> => {
    const { onProgress, bind } = opts;
    const job = opts.job ?? (onProgress ? uid() : null);
    let unlisten: Unlisten | null = null;
    if (onProgress) {
      unlisten = await listen<Partial<UnitReadProgress>>("unit-read", (e) => {
        const p = e.payload;
        if (!p || p.job !== job || typeof p.done !== "number" || typeof p.total !== "number") return;
        onProgress(p.done, p.total);
      });
    }
    try {
      return await invoke<WorkEntries>("unit_home_read", { root, file, job, ...bindArg(bind) });
    } finally {
      unlisten?.();
    }
  },
  /** Writes a task's home; answers the path of its work file. */
  writeHome: (root: string, file: string, entries: WorkEntries, bind?: boolean) =>
    invoke<string>("unit_home_write", { root, file, entries, ...bindArg(bind) }),
  /** A copy of a written work file into the backup folder; answers the copy's path, or null when skipped. */
  backupMirror: (destRoot: string, src: string) => invoke<string | null>("backup_mirror", { destRoot, src }),
  /** The work file of a folder, or null. */
  findHome: (dir: string) => invoke<string | null>("proj_home_find", { dir }),
};
