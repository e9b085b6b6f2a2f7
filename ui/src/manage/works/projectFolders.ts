// Where a project keeps its files: a dedicated folder of the user's choice or
// the shared store, and the moves between the two over the native commands.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";

export interface FolderCommands {
  getFolderPath(objectId: string): Promise<string | null>;
  ensureFolder(objectId: string, name: string, parentId?: string | null): Promise<string>;
  defaultFolders(root: string): Promise<string[]>;
  moveTree(src: string, dest: string): Promise<number>;
  rootsExist(roots: string[]): Promise<boolean[]>;
}

/** A folder name from a project name: no separators, never "", "." or "..". */
export function projectFolderName(name: unknown): string {
  const clean = String(name ?? "").replace(/[/\\]/g, "_");
  return clean.trim() === "" || clean === "." || clean === ".." ? t("view.project") : clean;
}

const trimEnd = (path: string): string => (path.length > 1 ? path.replace(/\/+$/, "") : path);
export const joinPath = (folder: string, name: string): string => `${trimEnd(folder)}/${name}`;

export async function projectFolderPath(project: Rec, cmd: FolderCommands): Promise<string | null> {
  if (project.storageMode === "folder" && typeof project.folderPath === "string" && project.folderPath !== "")
    return joinPath(project.folderPath, projectFolderName(project.name));
  try {
    return await cmd.getFolderPath(String(project.id));
  } catch {
    return null;
  }
}

const withProject = (doc: KestrixDocument, id: string, patch: Rec): KestrixDocument => ({
  ...doc,
  projects: doc.projects.map((p) => (p.id === id ? { ...p, ...patch } : p)),
});

async function exists(path: string, cmd: FolderCommands): Promise<boolean> {
  try {
    return (await cmd.rootsExist([path]))[0] === true;
  } catch {
    return false;
  }
}

/** Throws the failure's text; the document is then unchanged. */
export async function moveProjectToFolder(
  doc: KestrixDocument,
  project: Rec,
  folder: string,
  cmd: FolderCommands,
): Promise<{ doc: KestrixDocument; note: string }> {
  const name = String(project.name ?? "");
  const from = await projectFolderPath(project, cmd);
  const target = joinPath(folder, projectFolderName(project.name));
  // The name is the user's text or an imported file's: the files go into the chosen folder and nowhere else.
  if (target.slice(0, target.lastIndexOf("/")) !== trimEnd(folder)) throw new Error(target);
  await cmd.defaultFolders(folder);
  let moved = 0;
  if (from && from !== target && (await exists(from, cmd))) moved = await cmd.moveTree(from, target);
  const note = `«${name}» → ${folder}${moved > 0 ? t("proj.moved_n", { v0: moved }) : ""}`;
  return { doc: withProject(doc, String(project.id), { storageMode: "folder", folderPath: folder }), note };
}

/** The project's folder chain in the shared store, from the top project down; the last path. */
async function ensureChain(doc: KestrixDocument, project: Rec, cmd: FolderCommands): Promise<string> {
  const chain: Rec[] = [];
  for (let p: Rec | undefined = project; p; p = p.parentId ? doc.projects.find((x) => x.id === p!.parentId) : undefined) chain.unshift(p);
  let path = "";
  for (const p of chain) path = await cmd.ensureFolder(String(p.id), projectFolderName(p.name), p.parentId ? String(p.parentId) : null);
  return path;
}

export async function moveProjectToSharedStore(doc: KestrixDocument, project: Rec, cmd: FolderCommands): Promise<{ doc: KestrixDocument; note: string }> {
  const name = String(project.name ?? "");
  const next = withProject(doc, String(project.id), { storageMode: "shared", folderPath: null });
  const previous = project.storageMode === "folder" && typeof project.folderPath === "string" && project.folderPath !== "" ? project.folderPath : null;
  if (previous === null) return { doc: next, note: t("proj.shared_store", { v0: name }) };
  try {
    const dest = await ensureChain(doc, project, cmd);
    const moved = await cmd.moveTree(joinPath(previous, projectFolderName(project.name)), dest);
    return { doc: next, note: t("proj.shared_store_x", { v0: name, v1: moved > 0 ? t("proj.moved_short", { v0: moved }) : "" }) };
  } catch (e) {
    return { doc: next, note: t("proj.mode_changed", { v0: e instanceof Error ? e.message : String(e) }) };
  }
}
