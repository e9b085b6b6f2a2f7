// Importing File objects (drops, pastes, recordings): by their real paths
// when the host can tell them, else by their bytes into the work's folder,
// else as attachments of the object's project.
import type { KestrixDocument, Rec } from "../core/model/types";
import { nowIso, uid } from "../core/model/uid";
import { bytesToBase64, blobToBase64 } from "../core/media/base64";
import { saveMediaFromFile } from "../core/media/refs";
import { projfsApi, type ProjfsPutResult } from "../core/native/projfs";
import { projectsApi } from "../core/native/projects";
import { filesApi, type AttachmentEntry } from "../core/native/storage";
import { uploadAttachment, uploadPut } from "../core/native/upload";
import { t } from "../core/texts";
import { joinRel } from "../core/units/mediaHeal";
import { splitPath } from "../core/units/unitRule";
import { requestDropPaths, notify } from "../frame";
import { appFilesStore, saveRows, type FilesStore } from "./filesStore";
import { gbText } from "./importNotes";
import { goneOthers, mediaRowFor, type ImportResult } from "./importPlan";
import { importPathsFast, type ImportAnswer } from "./importPaths";
import { kindFolder, kindOf, mimeOf } from "../core/media/kinds";
import { shrinkPicture } from "./shrink";
import { startUpload, type UploadHandle } from "./uploadList";
import { videoStill } from "./videoFrames";
import { ensureViewProxy } from "./viewProxy";
import { checkMedia } from "./mediaCheck";
import { insideRoot, projectChain, workFolder } from "./workObject";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const NO_PATH_WARN_BYTES = 2 * 1_073_741_824;
export const SHRINK_UP_TO = 16 * 1024 * 1024;

export interface GenMeta {
  prompt: string;
  model: string;
  price: number | null;
  at: string;
}

export function genMeta(gen: Rec | null | undefined): GenMeta {
  const g = gen ?? {};
  return {
    prompt: text(g.prompt),
    model: text(g.model),
    price: typeof g.price === "number" && Number.isFinite(g.price) ? g.price : null,
    at: text(g.at) || nowIso(),
  };
}

export interface FileImportOptions {
  fresh?: boolean;
  byPath?: boolean;
  gen?: Rec | null;
  signal?: AbortSignal;
  onProgress?: (ratio: number) => void;
  store?: FilesStore;
  /** Attachments go to the object's own folder, not its project's. */
  ownFolder?: boolean;
  /** The real paths of the files, for tests; the host's answer otherwise. */
  dropPaths?: (names: readonly string[]) => Promise<string[] | null>;
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : text(e)) || t("import.err_upload");

async function byPaths(obj: Rec, files: readonly File[], folder: string, opts: FileImportOptions): Promise<ImportAnswer | null> {
  const paths = await (opts.dropPaths ?? requestDropPaths)(files.map((f) => f.name));
  if (!paths) {
    const big = files.find((f) => f.size > NO_PATH_WARN_BYTES);
    if (big) notify(t("import.no_path_big", { v0: big.name, v1: gbText(big.size) }), "warn");
    return null;
  }
  const answer = await importPathsFast(obj, paths, { folder, store: opts.store ?? appFilesStore });
  return { rows: answer.rows, results: answer.results.map((r, i) => ({ ...r, path: files[i]?.name ?? r.path })) };
}

async function putIntoFolder(file: File, target: string, opts: FileImportOptions, up: UploadHandle): Promise<ProjfsPutResult> {
  if (opts.fresh) {
    up.read(0, t("import.phase_read"));
    const data = await blobToBase64(file);
    up.read(1, t("import.phase_read"));
    up.phase(t("import.phase_write"));
    return projfsApi.put(target, file.name, data, true);
  }
  const answer = (await uploadPut(file, target, file.name, {
    onProgress: (r) => up.read(r, t("import.phase_read")),
    signal: opts.signal,
  })) as ProjfsPutResult;
  return answer;
}

async function writeGenSide(row: Rec, path: string, gen: GenMeta): Promise<void> {
  const body = JSON.stringify({ file: row.name, ...gen }, null, 2);
  const bytes = new TextEncoder().encode(body);
  await projfsApi.put(splitPath(path).dir, `${text(row.name)}.json`, bytesToBase64(bytes), false).catch(() => undefined);
}

async function intoWorkFolder(
  doc: KestrixDocument,
  obj: Rec,
  files: readonly File[],
  folder: string,
  subfolder: string | null,
  opts: FileImportOptions,
): Promise<ImportAnswer> {
  const store = opts.store ?? appFilesStore;
  const rows: Rec[] = [];
  const results: ImportResult[] = [];
  const placed: { row: Rec; path: string }[] = [];
  let media = [...doc.media];
  const gen = opts.gen ? genMeta(opts.gen) : null;
  for (const file of files) {
    const up = startUpload(file.name, file.size, opts.signal ?? new AbortController().signal);
    try {
      const target = joinRel(folder, subfolder ?? kindFolder(file.name, file.type));
      const answer = await putIntoFolder(file, target, opts, up);
      const path = text(answer?.path);
      const check = await checkMedia(path, file.name);
      if (!check.ok) {
        // The bytes came in before they could be read: what was written for them goes.
        if (answer?.created === true) await projectsApi.trashInProject(insideRoot(doc, obj) || folder, path).catch(() => undefined);
        results.push({ path: file.name, error: check.message, sentence: true });
        up.finish(check.message, t("import.phase_error"));
        continue;
      }
      const { row, fresh } = mediaRowFor(media, doc, obj, path, file.size, answer?.created === true);
      if (fresh && check.type) row.type = check.type;
      if (!row.type && file.type) row.type = file.type;
      if (gen) row.gen = gen;
      if (fresh) {
        if (answer?.created === true) media = goneOthers(media, row);
        media.push(row);
        rows.push(row);
      }
      placed.push({ row, path });
      results.push({ path: file.name, id: text(row.id) });
      up.finish(null, t("import.phase_done"));
    } catch (e) {
      results.push({ path: file.name, error: errorText(e) });
      up.finish(errorText(e), t("import.phase_error"));
    }
  }
  saveRows(store, [...rows, ...media.filter((r) => r.gone === true && doc.media.some((o) => o.id === r.id && o.gone !== true))]);
  if (gen) for (const p of placed) await writeGenSide(p.row, p.path, gen);
  return { rows, results };
}

/** The object that keeps the attachments: its project, else itself; its folders made from the top down. */
async function attachmentOwner(doc: KestrixDocument, obj: Rec, own: boolean): Promise<string> {
  const project = text(obj.projectId);
  const owner = own ? text(obj.id) : project || text(obj.id);
  const chain = projectChain(doc, own ? project : owner);
  for (const p of chain) await filesApi.ensureFolder(text(p.id), text(p.name), text(p.parentId) || null);
  if (!chain.some((p) => p.id === owner)) await filesApi.ensureFolder(owner, text(obj.title) || text(obj.name), project || null);
  return owner;
}

async function storeAttachment(file: File, owner: string, opts: FileImportOptions, up: UploadHandle): Promise<AttachmentEntry> {
  if (kindOf(file.name, file.type) === "image" && file.size <= SHRINK_UP_TO) {
    up.phase(t("import.phase_shrink"));
    const small = await shrinkPicture(file);
    if (small) {
      const name = `${file.name.replace(/\.[^.]+$/, "")}.jpg`;
      up.phase(t("import.phase_write"));
      return filesApi.saveAttachment(owner, name, await blobToBase64(small));
    }
  }
  return (await uploadAttachment(file, owner, file.name, {
    onProgress: (r) => up.read(r, t("import.phase_read")),
    signal: opts.signal,
  })) as AttachmentEntry;
}

export const TILE_SIDE = 420;
export const TILE_WAIT_MS = 8000;

/** The tile picture of a video taken in: a stored JPEG still, or null when none came in time. */
async function tilePicture(file: File, up: UploadHandle): Promise<string | null> {
  up.phase(t("import.phase_tile"));
  const url = URL.createObjectURL(file);
  try {
    const still = await videoStill(url, TILE_SIDE, 0.8, TILE_WAIT_MS);
    return still ? await saveMediaFromFile(new File([still], "tile.jpg", { type: "image/jpeg" })) : null;
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function asAttachments(doc: KestrixDocument, obj: Rec, files: readonly File[], opts: FileImportOptions): Promise<ImportAnswer> {
  const store = opts.store ?? appFilesStore;
  const owner = await attachmentOwner(doc, obj, opts.ownFolder === true);
  const projectId = text(obj.projectId) || owner;
  const rows: Rec[] = [];
  const results: ImportResult[] = [];
  const known = [...doc.media];
  for (const file of files) {
    const up = startUpload(file.name, file.size, opts.signal ?? new AbortController().signal);
    try {
      const entry = await storeAttachment(file, owner, opts, up);
      const thumb = kindOf(file.name, file.type) === "video" ? await tilePicture(file, up) : null;
      const same = known.find(
        (r) =>
          r.projectId === projectId &&
          (entry.hash !== "" ? r.hash === entry.hash : r.name === entry.name && r.size === entry.size),
      );
      const row: Rec = same ?? {
        id: uid(),
        projectId,
        ownerId: owner,
        homeId: text(obj.id),
        name: entry.name,
        type: file.type || mimeOf(entry.name),
        size: entry.size,
        hash: entry.hash || null,
        at: nowIso(),
        thumb,
      };
      if (!same) {
        known.push(row);
        rows.push(row);
      }
      results.push({ path: file.name, id: text(row.id) });
      up.finish(null, t("import.phase_done"));
    } catch (e) {
      results.push({ path: file.name, error: errorText(e) });
      up.finish(errorText(e), t("import.phase_error"));
    }
  }
  saveRows(store, rows);
  return { rows, results };
}

export async function importFilesReport(
  obj: Rec,
  files: readonly File[],
  subfolder: string | null = null,
  opts: FileImportOptions = {},
): Promise<ImportAnswer> {
  const answer = await takeFiles(obj, files, subfolder, opts);
  const store = opts.store ?? appFilesStore;
  for (const row of answer.rows) void ensureViewProxy(row, false, { store });
  return answer;
}

async function takeFiles(obj: Rec, files: readonly File[], subfolder: string | null, opts: FileImportOptions): Promise<ImportAnswer> {
  const store = opts.store ?? appFilesStore;
  const doc = store.doc();
  if (!doc) return { rows: [], results: files.map((f) => ({ path: f.name, error: "no-root" })) };
  const folder = await workFolder(doc, obj);
  if (folder && subfolder === null && !opts.fresh && opts.byPath !== false) {
    const answer = await byPaths(obj, files, folder, opts);
    if (answer) return answer;
  }
  if (folder) return intoWorkFolder(doc, obj, files, folder, subfolder, opts);
  return asAttachments(doc, obj, files, opts);
}

/** The files as attachments of the object's project (or of the object), whatever folder it has. */
export async function importAttachments(obj: Rec, files: readonly File[], opts: FileImportOptions = {}): Promise<ImportAnswer> {
  const doc = (opts.store ?? appFilesStore).doc();
  if (!doc) return { rows: [], results: files.map((f) => ({ path: f.name, error: "no-root" })) };
  return asAttachments(doc, obj, files, opts);
}

/**
 * The library id of each file, in order, a file the library already held
 * answering its row's id; the first failure rejects with its reason.
 */
export async function importedIds(obj: Rec, files: readonly File[], opts: FileImportOptions = {}): Promise<string[]> {
  const { results } = await importFilesReport(obj, files, null, opts);
  const failed = results.find((r) => !r.id);
  if (failed || results.length < files.length) throw new Error(failed?.error || t("import.err_upload"));
  return results.map((r) => r.id!);
}

/** The rows of the files taken in. */
export async function importFilesInto(obj: Rec, files: readonly File[], opts: FileImportOptions = {}): Promise<Rec[]> {
  return (await importFilesReport(obj, files, null, opts)).rows;
}
