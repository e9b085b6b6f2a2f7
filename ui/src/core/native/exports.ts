// Typed calls of the export commands: the export folder (listing, writing and
// removing inside a chosen root, its time and free space, the temporary
// images), export copies and collections with their "export:progress"
// events, weighing before a copy, and unpacking a collected archive
// (`projectsApi.collectUnzip`). Cancel a copy or a collection with
// `shellApi.abortJob` on its job id.
// Failures are not caught: the caller gets the command's error text.
import { invoke, listen, type Unlisten } from "../bridge";

/** One event per copied, skipped or packed file of a job. */
export interface ExportProgress {
  job: string;
  file: string;
  done: number;
  total: number;
  bytes: number;
  total_bytes: number;
}

export interface FailedItem {
  src: string;
  why: string;
}

export interface ExportCopyItem {
  src: string;
  dst: string;
}

export interface ExportCopyReport {
  copied: number;
  skipped: number;
  bytes: number;
  failed: FailedItem[];
  cancelled: boolean;
}

export interface ZipItem {
  src: string;
  rel: string;
}

export interface ZipDoc {
  rel: string;
  entries: Record<string, string>;
}

export interface CollectZipReport {
  path: string | null;
  copied: number;
  bytes: number;
  failed: FailedItem[];
  cancelled: boolean;
  /** Items packed under a free name, since an earlier entry held theirs (letter case aside). */
  renamed?: { src: string; name: string }[];
}

export interface CollectZipRequest {
  job: string;
  out: string;
  items: ZipItem[];
  docs: ZipDoc[];
  pool?: string[] | null;
  poolPrefix?: string | null;
}

export interface FilesWeight {
  bytes: number;
  sizes: (number | null)[];
}

export interface TreeWeight {
  files: number;
  bytes: number;
  missing: string[];
}

export const exportsApi = {
  list: (dir: string) => invoke<string[]>("export_list", { dir }),
  write: (root: string, rel: string, text: string) => invoke<void>("export_write", { root, rel, text }),
  unlink: (root: string, rel: string) => invoke<void>("export_unlink", { root, rel }),
  /** The text of root/rel, or null when there is no such file. */
  read: (root: string, rel: string) => invoke<string | null>("export_read", { root, rel }),
  dirMtime: (path: string) => invoke<number | null>("dir_mtime", { path }),
  diskFree: (path: string) => invoke<number | null>("disk_free", { path }),
  copyTo: (src: string, dir: string, name: string) => invoke<string>("copy_export_to", { src, dir, name }),
  deleteTemp: (names: string[]) => invoke<number>("delete_export_temp", { names }),
  copy: (job: string, items: ExportCopyItem[]) => invoke<ExportCopyReport>("export_copy", { job, items }),
  filesWeigh: (paths: string[]) => invoke<FilesWeight>("files_weigh", { paths }),
  exportWeigh: (dirs: string[]) => invoke<TreeWeight>("export_weigh", { dirs }),
  collectZip: (req: CollectZipRequest) => invoke<CollectZipReport>("collect_zip", { ...req }),
  collectFreeZip: (parent: string, name: string) => invoke<string>("collect_free_zip", { parent, name }),
  /** Calls `onProgress` for the events of `job` only. */
  onProgress: (job: string, onProgress: (p: ExportProgress) => void): Promise<Unlisten> =>
    listen<ExportProgress>("export:progress", (e) => {
      if (e.payload && e.payload.job === job) onProgress(e.payload);
    }),
};
