// Writing a project file (".qnproj"): its members in their fixed order, the
// media its objects use, and the guard that never lets a newer file be
// overwritten.
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";
import { nowIso } from "../../core/model/uid";
import { projfsApi } from "../../core/native/projfs";
import { filesApi, storageApi } from "../../core/native/storage";
import { t } from "../../core/texts";
import { joinRel, mediaRef } from "../../core/units/mediaHeal";
import { NEWER_PROJECT_FILE, projectFileVersion } from "../projectFiles";
import { projectChain, workFolder } from "../workObject";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);

/** Fails when the file at the path is a project file of a newer program; any other outcome lets a write go on. */
export async function refuseNewerProjectFile(path: string, read: (p: string) => Promise<string> = projfsApi.readSave): Promise<void> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(await read(path));
  } catch {
    return;
  }
  if (isRec(parsed) && parsed.kind === "qn-project" && projectFileVersion(parsed) > 1) throw new Error(NEWER_PROJECT_FILE);
}

const SAVED_TABS = new Set(["edit", "canvas"]);
const USED_TABS = new Set(["edit", "canvas", "three"]);
const LIBRARY_REF = /^library:\/\/(.+)$/;

function contentOf(tab: Rec): Rec | null {
  const c = tab.content;
  if (isRec(c)) return c;
  if (typeof c !== "string" || c === "") return null;
  try {
    const parsed = JSON.parse(c) as unknown;
    return isRec(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

function libraryRefs(v: unknown, into: Set<string>): void {
  if (typeof v === "string") {
    const m = LIBRARY_REF.exec(v);
    if (m) into.add(m[1]!);
  } else if (Array.isArray(v)) for (const x of v) libraryRefs(x, into);
  else if (isRec(v)) for (const x of Object.values(v)) libraryRefs(x, into);
}

/** The ids of the media rows the objects' edit, canvas and 3D tabs use. */
export function usedMediaIds(objects: readonly Rec[]): Set<string> {
  const ids = new Set<string>();
  for (const obj of objects) {
    for (const tab of list(obj.tabs)) {
      if (!USED_TABS.has(text(tab.type))) continue;
      const c = contentOf(tab);
      if (!c) continue;
      for (const s of [...list(c.sources), ...list(c.objects)]) if (text(s.mediaId) !== "") ids.add(text(s.mediaId));
      libraryRefs(c.items, ids);
    }
  }
  return ids;
}

const findObject = (doc: KestrixDocument, id: string): Rec | undefined =>
  doc.tasks.find((x) => x.id === id) ?? doc.notes.find((x) => x.id === id) ?? doc.projects.find((x) => x.id === id);

/** The folder of a row's owner, its project chain made from the top down; null without an owner. */
async function ownerFolder(doc: KestrixDocument, ownerId: string): Promise<string | null> {
  const owner = findObject(doc, ownerId);
  if (!owner) return null;
  const isProject = doc.projects.some((p) => p.id === ownerId);
  const chain = projectChain(doc, isProject ? ownerId : text(owner.projectId));
  let folder: string | null = null;
  for (const p of chain) folder = await filesApi.ensureFolder(text(p.id), text(p.name), text(p.parentId) || null);
  if (!isProject) folder = await filesApi.ensureFolder(ownerId, text(owner.title) || text(owner.name), text(owner.projectId) || null);
  return folder;
}

/** A used row's path: its own, else its owner's folder and its name; null when it has neither. */
async function rowPath(doc: KestrixDocument, row: Rec): Promise<string | null> {
  if (text(row.extPath) !== "") return text(row.extPath);
  const owner = text(row.ownerId) || text(row.projectId);
  if (owner === "" || text(row.name) === "") return null;
  const folder = await ownerFolder(doc, owner).catch(() => null);
  return folder ? joinRel(folder, text(row.name)) : null;
}

/** The name a project file carries: the object's project, else its title or name, else "Проект". */
export function projectName(doc: KestrixDocument, obj: Rec): string {
  const project = doc.projects.find((p) => p.id === text(obj.projectId));
  return text(project?.name) || text(obj.title) || text(obj.name) || t("view.project");
}

/** The work's folder of an object: its own folder, else its project's; null without either. */
export async function projectFolder(doc: KestrixDocument, obj: Rec): Promise<string | null> {
  return text(obj.originalPath) || (text(obj.projectId) !== "" ? await workFolder(doc, obj).catch(() => null) : null);
}

export interface ProjectFileExtras {
  version?: string | null;
  collected?: { dir: string; files: string[]; missing: string[] } | null;
  savedAt?: string;
}

/** The project file of the objects, its members in the order readers expect. */
export async function buildProjectFile(doc: KestrixDocument, objects: readonly Rec[], name: string, root: string | null, extras: ProjectFileExtras = {}): Promise<Rec> {
  const used = usedMediaIds(objects);
  const media: Rec[] = [];
  for (const row of doc.media) {
    if (!used.has(text(row.id))) continue;
    const path = await rowPath(doc, row);
    if (path === null) continue;
    const ref = mediaRef(root, path);
    media.push({ id: row.id, name: text(row.name), ownerId: row.ownerId ?? null, type: row.type ?? null, path: ref.path, rel: ref.rel });
  }
  const file: Rec = {
    v: 1,
    kind: "qn-project",
    name,
    savedAt: extras.savedAt ?? nowIso(),
    root,
    media,
    objects: objects.map((o) => ({ id: o.id, title: text(o.title), tabs: list(o.tabs).filter((tab) => SAVED_TABS.has(text(tab.type))) })),
  };
  if (extras.version != null) file.version = extras.version;
  if (extras.collected) file.collected = extras.collected;
  return file;
}

export const projectFileText = (file: Rec): string => JSON.stringify(file, null, 2);

/** Guards the path, then writes the project file there. */
export async function writeProjectFile(path: string, file: Rec): Promise<void> {
  await refuseNewerProjectFile(path);
  await storageApi.writeExportFile(path, projectFileText(file));
}
