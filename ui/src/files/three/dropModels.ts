// Files and folders dropped into the 3D area: read recursively, glTF
// references flattened beside the glTF, and imported into the project's
// "Исходники/3D" with the import of the media subsystem.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { appFilesStore } from "../filesStore";
import { importFilesReport, type FileImportOptions } from "../importFiles";
import { workFolder } from "../workObject";
import { flattenGltf } from "./gltfRefs";
import { fileRefusal } from "./importModels";
import { extOf, isModelFile } from "./modelFormats";

export const MODELS_FOLDER = "Исходники/3D";

/** A dropped file with its path relative to the dropped folder ("" folder for loose files). */
export interface DroppedFile {
  rel: string;
  file: File;
}

export interface DropPlan {
  /** The files to import, under the names they get. */
  files: File[];
  /** How many of them are models. */
  models: number;
  /** Per glTF whose references were not all dropped: the missing-resource text. */
  missing: string[];
}

/** Which dropped files go in and under which names; a glTF brings only the resources it names. */
export async function planDrop(dropped: readonly DroppedFile[]): Promise<DropPlan> {
  const byRel = new Map(dropped.map((d) => [d.rel, d.file]));
  const rels = new Set(byRel.keys());
  const files: File[] = [];
  const missing: string[] = [];
  let models = 0;
  const taken = new Set<string>();
  for (const d of dropped) {
    if (!isModelFile(d.file.name)) continue;
    if (extOf(d.file.name) !== "gltf") {
      files.push(d.file);
      models += 1;
      continue;
    }
    let flat;
    try {
      flat = flattenGltf(await d.file.text(), d.rel, rels);
    } catch {
      // Not JSON: the loader names the fault when the file is opened.
      files.push(d.file);
      models += 1;
      continue;
    }
    if (flat.missing.length) {
      missing.push(t("d3.gltf_missing", { v0: d.file.name, v1: flat.missing.join(", ") }));
      continue;
    }
    files.push(new File([flat.text], d.file.name, { type: "model/gltf+json" }));
    models += 1;
    for (const res of flat.files) {
      if (taken.has(res.flat)) continue;
      taken.add(res.flat);
      const src = byRel.get(res.rel);
      if (src) files.push(new File([src], res.flat, { type: src.type }));
    }
  }
  return { files, models, missing };
}

type Entry = FileSystemEntry;

function readAll(dir: FileSystemDirectoryEntry): Promise<Entry[]> {
  const reader = dir.createReader();
  const out: Entry[] = [];
  return new Promise((resolve, reject) => {
    const next = () =>
      reader.readEntries((batch) => {
        if (batch.length === 0) resolve(out);
        else {
          out.push(...batch);
          next();
        }
      }, reject);
    next();
  });
}

const fileOf = (entry: FileSystemFileEntry): Promise<File> => new Promise((resolve, reject) => entry.file(resolve, reject));

async function walk(entry: Entry, prefix: string, out: DroppedFile[]): Promise<void> {
  if (entry.isFile) {
    out.push({ rel: prefix + entry.name, file: await fileOf(entry as FileSystemFileEntry) });
    return;
  }
  for (const child of await readAll(entry as FileSystemDirectoryEntry)) await walk(child, `${prefix}${entry.name}/`, out);
}

/** The dropped files, folders read recursively, paths relative to each dropped folder. */
export async function droppedFiles(data: DataTransfer): Promise<DroppedFile[]> {
  // Everything is taken while the event lasts; loose files come straight from the list.
  const items = Array.from(data.items ?? []).filter((i) => i.kind === "file");
  const folders = items.map((i) => i.webkitGetAsEntry?.() ?? null).filter((e): e is FileSystemDirectoryEntry => e?.isDirectory === true);
  const names = new Set(folders.map((f) => f.name));
  const out: DroppedFile[] = Array.from(data.files ?? [])
    .filter((f) => !names.has(f.name))
    .map((file) => ({ rel: file.name, file }));
  for (const folder of folders) for (const child of await readAll(folder)) await walk(child, "", out);
  return out;
}

export interface DropOutcome {
  /** The model rows that came in, to add to the scene. */
  rows: Rec[];
  text: string;
}

/** Imports a drop into the work's project; the text is the failures or the success line. */
export async function importDrop(
  doc: KestrixDocument,
  obj: Rec,
  dropped: readonly DroppedFile[],
  onImporting: () => void,
  opts: FileImportOptions = {},
  refuse: (file: File) => Promise<string | null> = fileRefusal,
): Promise<DropOutcome> {
  const planned = await planDrop(dropped);
  // A damaged model or a picture that is not one is refused before anything is copied.
  const verdicts = await Promise.all(planned.files.map(async (file) => ({ file, refusal: await refuse(file) })));
  const refused = verdicts.map((v) => v.refusal).filter((r): r is string => r !== null);
  const files = verdicts.filter((v) => v.refusal === null).map((v) => v.file);
  const plan = { files, missing: [...planned.missing, ...refused], models: files.filter((f) => isModelFile(f.name)).length };
  if (plan.models === 0) return { rows: [], text: plan.missing.join("  ") || t("d3.drop_none") };
  if (!(await workFolder(doc, obj))) return { rows: [], text: t("d3.drop_no_project") };
  onImporting();
  const answer = await importFilesReport(obj, plan.files, MODELS_FOLDER, { ...opts, byPath: false });
  const failures = answer.results.filter((r) => r.error).map((r) => t("d3.drop_fail", { v0: r.path, v1: r.error }));
  const ids = new Set(answer.results.filter((r) => r.id && isModelFile(r.path)).map((r) => r.id));
  const fromAll = [...answer.rows, ...((opts.store ?? appFilesStore).doc() ?? doc).media];
  const rows = [...ids].map((id) => fromAll.find((r) => r.id === id)).filter((r): r is Rec => !!r);
  const all = [...plan.missing, ...failures];
  if (all.length) return { rows, text: all.join("  ") };
  return { rows, text: t("d3.drop_done", { v0: rows.length }) };
}
