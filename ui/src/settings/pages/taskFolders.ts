// The task folders of the storage page: whether each still exists and what
// it weighs. A folder of the older layout answers for itself; a current one
// is known by its work file, which is named after the task.
import { exportsApi } from "../../core/native/exports";
import { projectDocsApi } from "../../core/native/projects";
import { storageApi } from "../../core/native/storage";
import type { Rec } from "../../core/model/types";
import { joinPath } from "../../files";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export interface FolderWeight {
  save: number;
  media: number;
  files: number;
  cache: number;
}

export interface FolderDeps {
  alive(dir: string): Promise<boolean>;
  exists(paths: string[]): Promise<boolean[]>;
  oldSize(dir: string): Promise<{ doc_bytes: number; media_bytes: number; media_files: number; cache_bytes: number }>;
  filesWeigh(paths: string[]): Promise<{ bytes: number }>;
  treeWeigh(dirs: string[]): Promise<{ files: number; bytes: number }>;
}

export const nativeFolderDeps: FolderDeps = {
  alive: (dir) => projectDocsApi.alive(dir),
  exists: (paths) => storageApi.pathsExist(paths),
  oldSize: (dir) => projectDocsApi.size(dir),
  filesWeigh: (paths) => exportsApi.filesWeigh(paths),
  treeWeigh: (dirs) => exportsApi.exportWeigh(dirs),
};

export const unitFolder = (unit: Rec): string => text(unit.root);

/**
 * Whether each unit's folder lives, by id: missing only when both the unit's
 * own work file and the older marker are gone. The work files are asked in
 * one call; the marker only for the units whose file is not there.
 */
export async function foldersAlive(units: readonly Rec[], deps: FolderDeps = nativeFolderDeps): Promise<Map<string, boolean>> {
  const files = units.map((u) => text(u.file));
  const asked = files.filter((f) => f !== "");
  const found = asked.length > 0 ? await deps.exists(asked).catch(() => asked.map(() => false)) : [];
  const own = new Map(asked.map((f, i) => [f, found[i] === true]));
  const out = new Map<string, boolean>();
  await Promise.all(
    units.map(async (u, i) => {
      const dir = unitFolder(u);
      const alive = own.get(files[i]!) === true || (dir !== "" && (await deps.alive(dir).catch(() => false)));
      out.set(text(u.id), alive);
    }),
  );
  return out;
}

export async function weighFolder(unit: Rec, deps: FolderDeps = nativeFolderDeps): Promise<FolderWeight> {
  const dir = unitFolder(unit);
  const file = text(unit.file);
  const old = await deps.alive(dir).catch(() => false);
  if (old || file === "") {
    const s = await deps.oldSize(dir);
    return { save: s.doc_bytes, media: s.media_bytes, files: s.media_files, cache: s.cache_bytes };
  }
  const [save, all, cache] = await Promise.all([deps.filesWeigh([file]), deps.treeWeigh([dir]), deps.treeWeigh([joinPath(dir, "cache")])]);
  return {
    save: save.bytes,
    media: Math.max(0, all.bytes - save.bytes - cache.bytes),
    files: Math.max(0, all.files - 1 - cache.files),
    cache: cache.bytes,
  };
}
