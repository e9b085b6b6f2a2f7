// A new task work unit in a folder of its own: the folder made flat under a
// free name, the unit's first documents (the same ones as adding an area
// later), then the unit added with a tab and its work file written.
import { type KestrixDocument, type PageRecord, type Rec, isRec } from "../core/model/types";
import { messageOf } from "../core/native/errors";
import { projectsApi, type ProjectArea, type ProjectLayout } from "../core/native/projects";
import { t, translate } from "../core/texts";
import { writeUnitFile } from "../core/units/files";
import { createUnit, UNIT_AREAS } from "../core/units/unitRule";
import { withUnitArea, openTab } from "../frame";
import { cleanFileName } from "./cleanFileName";
import { pathKey } from "./pathKey";
import type { ImportMode } from "./workObject";

export interface UnitHomeArgs {
  name: string;
  dir: string;
  folder?: string | null;
  areas?: readonly ProjectArea[] | null;
  mediaMode?: ImportMode;
  importKeep?: boolean | null;
  linkGb?: number | null;
  projectId?: string | null;
  date?: string | null;
}

export interface UnitHome {
  unit: Rec;
  pages: PageRecord[];
  paths: ProjectLayout;
}

export interface UnitHomeDeps {
  create?: typeof projectsApi.create;
  freeName?: typeof projectsApi.freeName;
  home?: typeof projectsApi.home;
}

/** The trimmed name, else "Задача". */
export const cleanedName = (name: string): string => name.trim() || t("kind.task_title");

/**
 * Makes the folder and the unit. The folder name is made free first: when that
 * fails the creation stops, since making the folder accepts an existing one
 * and the first write would then replace another task's work file there.
 */
export async function createUnitHome(doc: KestrixDocument, args: UnitHomeArgs, deps: UnitHomeDeps = {}): Promise<UnitHome> {
  const areas = UNIT_AREAS.filter((a) => !args.areas?.length || args.areas.includes(a));
  const name = cleanedName(args.name);
  const folder = await (deps.freeName ?? projectsApi.freeName)(args.dir, args.folder?.trim() || name);
  const paths = await (deps.create ?? projectsApi.create)(args.dir, folder, cleanFileName(name), [...areas], true);
  const defaults = isRec(doc.settings.editDefaults) ? doc.settings.editDefaults : null;
  let unit: Rec = {
    ...createUnit({ name, areas: Object.fromEntries(areas.map((a) => [a, true])) }),
    root: paths.root,
    file: paths.file,
    mediaMode: args.mediaMode ?? "originals",
    importKeep: typeof args.importKeep === "boolean" ? args.importKeep : null,
    linkGb: typeof args.linkGb === "number" && args.linkGb > 0 ? args.linkGb : null,
    projectId: args.projectId ?? null,
    date: args.date ?? null,
    editDefaults: defaults ? { ...defaults } : null,
  };
  let scratch: KestrixDocument = { ...doc, units: [unit], pages: [] };
  for (const area of areas) scratch = withUnitArea(scratch, String(unit.id), area).doc;
  unit = scratch.units[0]!;
  return { unit, pages: scratch.pages, paths };
}

/** The document with the new unit, its pages, an active tab on its first page and the remembered parent folder. */
export function withUnitHome(doc: KestrixDocument, home: UnitHome, dir: string): KestrixDocument {
  const next: KestrixDocument = {
    ...doc,
    units: [...doc.units, home.unit],
    pages: [...doc.pages, ...home.pages],
    settings: { ...doc.settings, newProjectDir: dir },
  };
  const first = Array.isArray(home.unit.tabs) && isRec(home.unit.tabs[0]) ? String(home.unit.tabs[0].id) : null;
  return openTab(next, "unit", String(home.unit.id), first);
}

export interface AddUnitHomeDeps extends UnitHomeDeps {
  getDoc: () => KestrixDocument | null;
  persist: (doc: KestrixDocument) => void;
  write?: typeof writeUnitFile;
}

export type AddedUnitHome = { ok: true; id: string } | { ok: false; error: string };

/**
 * The default place for new projects is made the first time a project goes
 * there (a fresh profile has not even the documents folder); a folder the
 * user chose is never made, so a vanished disk is told and not papered over.
 */
async function readyHome(dir: string, deps: UnitHomeDeps): Promise<void> {
  const home = deps.home ?? projectsApi.home;
  const place = await home(false).catch(() => null);
  if (place !== null && pathKey(place) === pathKey(dir)) await home(true);
}

/** Creates and adds the unit; a failure adds nothing and answers its text for the dialog. */
export async function addUnitHome(args: UnitHomeArgs, deps: AddUnitHomeDeps): Promise<AddedUnitHome> {
  try {
    await readyHome(args.dir, deps);
  } catch (e) {
    return { ok: false, error: messageOf(e) };
  }
  try {
    const doc = deps.getDoc();
    if (!doc) throw new Error(t("gate.open_unavailable"));
    const home = await createUnitHome(doc, args, deps);
    const latest = deps.getDoc() ?? doc;
    const next = withUnitHome(latest, home, args.dir);
    await (deps.write ?? writeUnitFile)(next, home.unit);
    deps.persist(next);
    return { ok: true, id: String(home.unit.id) };
  } catch (e) {
    return { ok: false, error: translate("gate.task_folder_failed", { v0: messageOf(e) }) };
  }
}
