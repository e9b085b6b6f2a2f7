// Saved versions of a work: an object's project files and a unit's copies of
// its work file in the work's saves folder, saved by name, opened again and
// collected with the originals they use.
import { mergeElementSets } from "../../core/model/elementSets";
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";
import { projfsApi } from "../../core/native/projfs";
import { storageApi } from "../../core/native/storage";
import { t, translate } from "../../core/texts";
import { loadUnitFile, writeUnitFile } from "../../core/units/files";
import { applyUnitHeal, healUnit, joinRel } from "../../core/units/mediaHeal";
import { mergeMediaRecords } from "../../core/model/taskEdits";
import { joinPath, lastPart } from "../pathKey";
import { buildProjectFile, projectFolder, projectName, writeProjectFile } from "./projectFile";
import { readProjectFile } from "../projectFiles";
import { savesPath, versionFileName, type VersionFile } from "./versionNames";

export interface DocStore {
  getDoc: () => KestrixDocument | null;
  persist: (doc: KestrixDocument) => void;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);

/** The document with the task or note of that id changed. */
export function withObject(doc: KestrixDocument, id: string, change: (obj: Rec) => Rec): KestrixDocument {
  const patch = (rows: Rec[]) => (rows.some((x) => x.id === id) ? rows.map((x) => (x.id === id ? change(x) : x)) : rows);
  return { ...doc, tasks: patch(doc.tasks), notes: patch(doc.notes) };
}

export const findWorkObject = (doc: KestrixDocument, id: string): Rec | undefined =>
  doc.tasks.find((x) => x.id === id) ?? doc.notes.find((x) => x.id === id);

function setObjectVersion(store: DocStore, id: string, version: VersionFile): void {
  const doc = store.getDoc();
  if (doc) store.persist(withObject(doc, id, (o) => ({ ...o, saveVersion: { name: version.name, path: version.path } })));
}

async function makeSaves(root: string): Promise<string> {
  const dir = savesPath(root);
  await projfsApi.mkdir(dir).catch(() => undefined);
  return dir;
}

/** Saves the object as a version of that name in its work's saves folder and makes it current. */
export async function saveNamedVersion(store: DocStore, objectId: string, name: string): Promise<VersionFile> {
  const doc = store.getDoc();
  const obj = doc ? findWorkObject(doc, objectId) : undefined;
  if (!doc || !obj) throw new Error(t("err.task_gone"));
  const root = await projectFolder(doc, obj);
  if (!root) throw new Error(t("proj.no_folder"));
  const work = projectName(doc, obj);
  const path = joinPath(await makeSaves(root), versionFileName(work, name, "qnproj"));
  await writeProjectFile(path, await buildProjectFile(doc, [obj], work, root, { version: name }));
  const version = { name, path };
  setObjectVersion(store, objectId, version);
  return version;
}

/** "Сохранить проект…": into the current version, else a version named after the project, else a picked file. */
export async function saveProject(store: DocStore, objectId: string): Promise<{ status: string; saved: VersionFile | null }> {
  const doc = store.getDoc();
  const obj = doc ? findWorkObject(doc, objectId) : undefined;
  if (!doc || !obj) throw new Error(t("err.task_gone"));
  const current = isRec(obj.saveVersion) ? obj.saveVersion : null;
  const work = projectName(doc, obj);
  const root = await projectFolder(doc, obj);
  if (current && text(current.path) !== "") {
    await writeProjectFile(text(current.path), await buildProjectFile(doc, [obj], work, root, { version: text(current.name) }));
    return { status: translate("proj.saved_at", { v0: text(current.name) }), saved: { name: text(current.name), path: text(current.path) } };
  }
  if (root) {
    const saved = await saveNamedVersion(store, objectId, work);
    return { status: translate("proj.saved_to_saves", { v0: saved.name }), saved };
  }
  const path = await storageApi.pickSaveFile(`${work}.qnproj`, "qnproj");
  if (!path) return { status: t("common.cancelled_lc"), saved: null };
  await writeProjectFile(path, await buildProjectFile(doc, [obj], work, null));
  return { status: t("common.saved_lc"), saved: null };
}

/** The object's tabs take the content saved in the version; tabs made later stay. */
export async function openObjectVersion(store: DocStore, objectId: string, version: VersionFile): Promise<void> {
  const file = await readProjectFile(version.path);
  const doc = store.getDoc();
  if (!doc || !findWorkObject(doc, objectId)) throw new Error(t("err.task_gone"));
  const objects = list(file.objects);
  const saved = objects.find((o) => o.id === objectId) ?? objects[0];
  const byId = new Map(list(saved?.tabs).map((tab) => [text(tab.id), tab]));
  store.persist(
    withObject(doc, objectId, (o) => ({
      ...o,
      tabs: list(o.tabs).map((tab) => (byId.has(text(tab.id)) ? { ...tab, content: byId.get(text(tab.id))!.content } : tab)),
      saveVersion: { name: version.name, path: version.path },
    })),
  );
}

export interface CollectedProject {
  path: string;
  copied: number;
  missing: number;
}

/** Copies the used originals beside a picked project file and writes it with what was collected; null when no file was picked. */
export async function collectProject(store: DocStore, objectId: string): Promise<CollectedProject | null> {
  const doc = store.getDoc();
  const obj = doc ? findWorkObject(doc, objectId) : undefined;
  if (!doc || !obj) throw new Error(t("err.task_gone"));
  const work = projectName(doc, obj);
  const path = await storageApi.pickSaveFile(`${work}.qnproj`, "qnproj");
  if (!path) return null;
  const root = await projectFolder(doc, obj);
  const plain = await buildProjectFile(doc, [obj], work, root);
  const dest = `${path.replace(/\.qnproj$/i, "")} — ${t("proj.materials_lc")}`;
  const files = list(plain.media).map((m) => text(m.path) || (root && text(m.rel) ? joinRel(root, text(m.rel)) : "")).filter((p) => p !== "");
  const result = await projfsApi.collect(files, dest);
  const file = await buildProjectFile(doc, [obj], work, root, { collected: { dir: lastPart(dest), files: result.copied, missing: result.missing } });
  await writeProjectFile(path, file);
  return { path, copied: result.copied.length, missing: result.missing.length };
}

/** Writes the unit's work file into its saves folder under the version's name and makes that version current. */
export async function saveUnitVersion(store: DocStore, unitId: string, name: string): Promise<VersionFile> {
  const doc = store.getDoc();
  const unit = doc?.units.find((u) => u.id === unitId);
  const root = text(unit?.root);
  if (!doc || !unit) throw new Error(t("err.task_gone"));
  if (root === "") throw new Error(t("err.task_no_folder"));
  // An asleep unit holds no areas in memory: its version would be written empty.
  if (unit.asleep === true) throw new Error(t("err.task_asleep"));
  const path = joinPath(await makeSaves(root), versionFileName(text(unit.name), name, "qnd"));
  await writeUnitFile(doc, unit, path);
  const version = { name, path };
  const now = store.getDoc() ?? doc;
  store.persist({ ...now, units: now.units.map((u) => (u.id === unitId ? { ...u, saveVersion: version } : u)) });
  return version;
}


/** The unit's areas replaced by those of the version's file; its id, root, file and current version stay. */
export async function openUnitVersion(store: DocStore, unitId: string, path: string): Promise<void> {
  const loaded = await loadUnitFile(path, "same");
  const doc = store.getDoc();
  const stored = doc?.units.find((u) => u.id === unitId);
  if (!doc || !stored) throw new Error(t("err.task_gone"));
  const root = text(stored.root);
  const heal = await healUnit(doc, { media: loaded.media, reviews: loaded.reviews }, root, unitId);
  const unit: Rec = { ...loaded.unit, id: unitId, root: stored.root, file: stored.file, saveVersion: stored.saveVersion ?? null, asleep: false };
  if (loaded.unit.itemsV !== 1) for (const key of ["items", "bins", "placed", "itemsV", "layout"]) if (stored[key] !== undefined) unit[key] = stored[key];
  const pages = loaded.pages.map((p) => ({ ...p, ownerId: unitId }));
  const reviews = loaded.reviews.map((r) => ({ ...r, unitId }));
  let next: KestrixDocument = {
    ...doc,
    units: doc.units.map((u) => (u.id === unitId ? unit : u)),
    pages: [...doc.pages.filter((p) => !(p.ownerKind === "unit" && p.ownerId === unitId)), ...pages],
    reviews: [...doc.reviews.filter((r) => r.unitId !== unitId), ...reviews],
    media: mergeMediaRecords(doc.media, loaded.media.map((m) => ({ ...m, projectId: m.projectId ?? unitId }))),
    elementSets: loaded.elementSets ? mergeElementSets(doc.elementSets, unitId, loaded.elementSets, doc.elementTombs) : doc.elementSets,
  };
  next = applyUnitHeal(next, heal, unitId);
  store.persist(next);
}
