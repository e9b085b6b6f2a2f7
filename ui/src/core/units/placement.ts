// A task work unit found on disk belongs to the project whose folder holds
// it. Units opened or stored before projects owned folders lost that link;
// the folder's owner is asked again to bring it back.
import type { KestrixDocument, Rec } from "../model/types";
import { projectsApi } from "../native/projects";
import { storageApi } from "../native/storage";
import { forgetHome } from "./homes";
import type { PathsExist } from "./mediaHeal";
import { UNIT_AREAS, unitRootFor } from "./unitRule";

/** The level of the one-time repair of unit places and areas. */
export const PLACE_V = 92;

export interface BindingDeps {
  ownerOf?: (root: string) => Promise<string | null>;
}

export interface MigrationDeps extends BindingDeps {
  /** Keeps a copy of the main document once per tag. */
  backupOnce?: (tag: string) => Promise<unknown>;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The unit gets the project that owns its folder; otherwise the document stays as it is. */
export async function restoreBinding(doc: KestrixDocument, unitId: string, deps: BindingDeps = {}): Promise<KestrixDocument> {
  const unit = doc.units.find((u) => u.id === unitId);
  if (!unit) return doc;
  const root = text(unit.root);
  if (root === "" || text(unit.projectId) !== "") return doc;
  const ownerOf = deps.ownerOf ?? ((r: string) => projectsApi.ownerOf(r));
  let owner: unknown;
  try {
    owner = await ownerOf(root);
  } catch {
    return doc;
  }
  if (typeof owner !== "string" || owner === "" || !doc.projects.some((p) => p.id === owner)) return doc;
  return { ...doc, units: doc.units.map((u) => (u.id === unitId ? { ...u, projectId: owner } : u)) };
}

/**
 * The document with the unit pointed at a work file of its own that lies
 * elsewhere, when the file it keeps is gone: its folder was moved by hand.
 * Null when the unit is unknown, has no file, or its file still exists (or
 * cannot be asked about): the opened file is then a copy of it.
 */
export async function pointMovedUnit(
  doc: KestrixDocument,
  unitId: string,
  file: string,
  exists: PathsExist = (paths) => storageApi.pathsExist(paths),
): Promise<KestrixDocument | null> {
  const unit = doc.units.find((u) => u.id === unitId);
  const old = text(unit?.file);
  if (!unit || old === "" || old === file) return null;
  let answer: boolean[];
  try {
    answer = await exists([old]);
  } catch {
    return null;
  }
  if (!Array.isArray(answer) || answer[0] !== false) return null;
  // What was known of the old file (its signature, a failed write) no longer applies.
  forgetHome(unitId);
  const root = unitRootFor(file);
  return { ...doc, units: doc.units.map((u) => (u.id === unitId ? { ...u, root, file } : u)) };
}

function allAreasOn(unit: Rec): Rec {
  const areas = (typeof unit.areas === "object" && unit.areas !== null ? unit.areas : {}) as Record<string, unknown>;
  if (UNIT_AREAS.every((a) => areas[a] === true)) return unit;
  return { ...unit, areas: { ...areas, ...Object.fromEntries(UNIT_AREAS.map((a) => [a, true])) } };
}

/**
 * Brings a document stored below PLACE_V up to it: a copy of the main document
 * first (without it nothing changes, and the next load tries again), then
 * every unit's project binding and all areas for units laid out by type.
 */
export async function migrateOldPlace(doc: KestrixDocument, deps: MigrationDeps = {}): Promise<{ data: KestrixDocument; changed: boolean }> {
  const level = doc.settings.placeV;
  if (typeof level === "number" && level >= PLACE_V) return { data: doc, changed: false };
  const backupOnce = deps.backupOnce ?? ((tag: string) => storageApi.hubBackupOnce(tag));
  try {
    await backupOnce(String(PLACE_V));
  } catch {
    return { data: doc, changed: false };
  }
  let data = doc;
  for (const unit of doc.units) data = await restoreBinding(data, String(unit.id), deps);
  data = {
    ...data,
    units: data.units.map((u) => (u.layout === "type" ? allAreasOn(u) : u)),
    settings: { ...data.settings, placeV: PLACE_V },
  };
  return { data, changed: true };
}
