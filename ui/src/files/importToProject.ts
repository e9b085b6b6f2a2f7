// The entry points that bring paths and File objects into a piece of work
// and tell the user in one warning what failed.
import { isRec, type Rec } from "../core/model/types";
import { fileDialogApi } from "../core/native/projects";
import { t } from "../core/texts";
import { notify } from "../frame";
import { appFilesStore, type FilesStore } from "./filesStore";
import { importFilesReport, type FileImportOptions } from "./importFiles";
import { failLine } from "./importNotes";
import { importPathsFast } from "./importPaths";
import { objectKind } from "./workObject";

export interface ImportRequest {
  paths?: readonly string[];
  files?: readonly File[];
  /** A bin of the unit's project panel the new rows go into. */
  bin?: string | null;
  opts?: FileImportOptions;
  store?: FilesStore;
  /** Answer also the rows the work already had for these paths, after the new ones. */
  withKnown?: boolean;
}

/** The unit with the rows placed into the bin: their panel items move there, rows without one are placed. */
export function placeIntoBin(unit: Rec, rowIds: readonly string[], bin: string): Rec {
  const ids = new Set(rowIds);
  const items = Array.isArray(unit.items) ? (unit.items as Rec[]) : [];
  const withItem = new Set(items.filter((i) => ids.has(String(i.media ?? ""))).map((i) => String(i.media)));
  const placed: Rec = { ...(isRec(unit.placed) ? unit.placed : {}) };
  for (const id of ids) if (!withItem.has(id)) placed[id] = bin;
  return { ...unit, items: items.map((i) => (ids.has(String(i.media ?? "")) ? { ...i, bin } : i)), placed };
}

function moveIntoBin(store: FilesStore, obj: Rec, rows: readonly Rec[], bin: string): void {
  const doc = store.doc();
  if (!doc || rows.length === 0 || objectKind(doc, obj) !== "unit") return;
  const ids = rows.map((r) => String(r.id));
  store.save((d) => ({ ...d, units: d.units.map((u) => (u.id === obj.id ? placeIntoBin(u, ids, bin) : u)) }));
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
  if (request.bin) moveIntoBin(store, obj, rows, request.bin);
  if (!request.withKnown) return rows;
  // In the order of the request, new and known alike.
  const media = store.doc()?.media ?? [];
  const ids = [...new Set(results.map((r) => ("id" in r ? r.id : undefined)).filter((id): id is string => !!id))];
  const named = ids.map((id) => rows.find((r) => r.id === id) ?? media.find((m) => m.id === id)).filter((m): m is Rec => !!m);
  return [...named, ...rows.filter((r) => !named.includes(r))];
}

/** One path in; its row, or null when it failed. */
export async function importPathInto(obj: Rec, path: string, store: FilesStore = appFilesStore): Promise<Rec | null> {
  const answer = await importPathsFast(obj, [path], { store });
  const id = answer.results[0]?.id;
  return (id && store.doc()?.media.find((r) => r.id === id)) || null;
}

/** The system dialog for several files, then their import; nothing when dismissed. */
export async function pickAndImport(obj: Rec, bin: string | null = null, store: FilesStore = appFilesStore): Promise<Rec[]> {
  const paths = await fileDialogApi.pickOpenFiles([], t("import.pick_title"));
  if (!paths || paths.length === 0) return [];
  return importToProject(obj, { paths, bin, store });
}
