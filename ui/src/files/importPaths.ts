// Importing disk paths into a piece of work: planned, the rows saved, the
// copies queued in the background, the files left in place reported.
import type { Rec } from "../core/model/types";
import { queueBackgroundCopy } from "./copyQueue";
import { appFilesStore, saveRows, type FilesStore } from "./filesStore";
import { noteLeftInPlace } from "./importNotes";
import { planPathImport, type ImportResult } from "./importPlan";
import { workFolder } from "./workObject";

export interface ImportAnswer {
  rows: Rec[];
  results: ImportResult[];
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export async function importPathsFast(
  obj: Rec,
  paths: readonly string[],
  opts: { folder?: string | null; mode?: "link" | "copy"; store?: FilesStore } = {},
): Promise<ImportAnswer> {
  const store = opts.store ?? appFilesStore;
  const doc = store.doc();
  const folder = doc ? (opts.folder ?? (await workFolder(doc, obj))) : null;
  if (!doc || !folder) return { rows: [], results: paths.map((path) => ({ path, error: "no-root" })) };
  const plan = await planPathImport(doc, obj, paths, folder, opts.mode);
  saveRows(store, [...plan.rows, ...plan.changed]);
  for (const row of [...plan.rows, ...plan.changed]) if (text(row.copyTo) !== "") void queueBackgroundCopy(text(row.id), store);
  noteLeftInPlace(plan.left, store);
  return { rows: plan.rows, results: plan.results };
}

/** One file on disk taken into the work's library; answers the media row's id, or fails with the import's reason. */
export async function importPathInto(obj: Rec, path: string, opts: { store?: FilesStore } = {}): Promise<string> {
  const answer = await importPathsFast(obj, [path], opts);
  const got = answer.results[0];
  if (got?.id) return got.id;
  throw new Error(got?.error || "import failed");
}
