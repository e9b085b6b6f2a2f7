// Opening one project or work file handed to the program (second start,
// dropped file, file picker): unpack a collected archive, read the unit,
// merge it into the document and say what the root must show.
import type { KestrixDocument, PageRecord, Rec } from "../../core/model/types";
import { featureOn } from "../../core/model/defaults";
import { mergeElementSets } from "../../core/model/elementSets";
import { projectsApi, type PoolResult, type UnzipResult } from "../../core/native/projects";
import { t, translate } from "../../core/texts";
import { notify } from "../../core/notices/notice";
import { openTab, selectTab } from "../root/tabs";
import { restoreBinding } from "../../core/units/placement";
import { openFailedText } from "./reactions";
import { showOpenOutcome, type KeepQuestion } from "./status";

export type UnitReadMode = "same" | "copy";

/** A unit read from its work file, with everything that travels with it. */
export interface LoadedUnit {
  unit: Rec;
  pages: PageRecord[];
  reviews: Rec[];
  media: Rec[];
  elementSets: Rec[] | null;
  [key: string]: unknown;
}

export interface OpenProjectDeps {
  getDoc: () => KestrixDocument | null;
  persist: (doc: KestrixDocument) => void;
  loadUnitFile?: (file: string, mode: UnitReadMode) => Promise<LoadedUnit>;
  unzip?: (path: string) => Promise<UnzipResult | null>;
  ownerOf?: (root: string) => Promise<string | null>;
  poolAdopt?: (root: string, names: string[]) => Promise<PoolResult>;
  portableOn?: (doc: KestrixDocument) => boolean;
  /** The picture-pool names a unit uses. */
  poolNames?: (loaded: LoadedUnit) => string[];
  /** Points the unit's media and review files at its root folder. */
  relink?: (loaded: LoadedUnit) => LoadedUnit | Promise<LoadedUnit>;
  /** Brings the unit's project items to the current format. */
  upgradeItems?: (doc: KestrixDocument, unitId: string) => KestrixDocument;
  /** The document with the unit of that id pointed at the file, when the unit's own file is gone (its folder moved); else null. */
  pointMoved?: (doc: KestrixDocument, unitId: string, file: string) => Promise<KestrixDocument | null>;
  /** Records the unit as matching its work file, so it is not written back unchanged. */
  noteHomeFresh?: (doc: KestrixDocument, unitId: string) => void;
  /** Tells what must be read before anything else; the global notice by default. */
  tell?: (text: string) => void;
}

export interface OpenOutcome {
  /** The unit that was opened, or null when nothing was. */
  unitId: string | null;
  note: string | null;
  keep: KeepQuestion | null;
}

const NOTHING: OpenOutcome = { unitId: null, note: null, keep: null };

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/**
 * Paths as their file system compares them: under a POSIX path exactly (only
 * a trailing "/" does not count); elsewhere without case, with either separator.
 */
export function normPath(path: string): string {
  if (path.startsWith("/") && !path.includes("\\")) return path.replace(/\/+$/, "");
  return path.toLowerCase().replace(/\//g, "\\").replace(/\\+$/, "");
}

function parentOf(normalized: string): string {
  const at = Math.max(normalized.lastIndexOf("\\"), normalized.lastIndexOf("/"));
  return at < 0 ? "" : normalized.slice(0, at);
}

/** The unit whose work file this is, or whose root folder directly holds it. */
export function findKnownUnit(units: readonly Rec[], file: string): Rec | undefined {
  const target = normPath(file);
  const folder = parentOf(target);
  const same = units.find((u) => text(u.file) !== "" && normPath(text(u.file)) === target);
  if (same) return same;
  return units.find((u) => text(u.root) !== "" && normPath(text(u.root)) === folder);
}

const noUnitFile = (): Promise<LoadedUnit> => Promise.reject(new Error(t("gate.open_unavailable")));

const LIBRARY_REF = /library:\/\/([^"'\s)\\]+)/g;

/** The library names referenced anywhere in the unit's tabs, pages and reviews. */
export function libraryNamesOf(loaded: LoadedUnit): string[] {
  const found = new Set<string>();
  const scan = (value: unknown) => {
    let json: string;
    try {
      json = JSON.stringify(value) ?? "";
    } catch {
      return;
    }
    for (const m of json.matchAll(LIBRARY_REF)) if (m[1]) found.add(m[1]);
  };
  scan(loaded.unit.tabs);
  scan(loaded.pages);
  scan(loaded.reviews);
  return [...found];
}

function upsertById(list: readonly Rec[], added: readonly Rec[]): Rec[] {
  if (added.length === 0) return [...list];
  const byId = new Map(added.map((r) => [r.id, r]));
  const kept = list.map((r) => (byId.has(r.id) ? byId.get(r.id)! : r));
  const present = new Set(list.map((r) => r.id));
  return [...kept, ...added.filter((r) => !present.has(r.id))];
}

/**
 * Puts the unit into the document: over a unit with the same id (keeping its
 * project, replacing its pages and review sessions) or as a new one; its
 * media and element sets are added, and its tab becomes the active one.
 */
export function mergeLoadedUnit(doc: KestrixDocument, loaded: LoadedUnit): { doc: KestrixDocument; replaced: boolean } {
  const id = String(loaded.unit.id);
  const existing = doc.units.find((u) => u.id === id);
  const unit: Rec = existing ? { ...loaded.unit, projectId: existing.projectId ?? loaded.unit.projectId ?? null } : loaded.unit;
  const units = existing ? doc.units.map((u) => (u.id === id ? unit : u)) : [...doc.units, unit];
  const pages = [...doc.pages.filter((p) => !(p.ownerKind === "unit" && p.ownerId === id)), ...loaded.pages];
  const reviews = [...doc.reviews.filter((r) => r.unitId !== id), ...loaded.reviews];
  const elementSets = loaded.elementSets ? mergeElementSets(doc.elementSets, id, loaded.elementSets, doc.elementTombs) : doc.elementSets;
  let next: KestrixDocument = { ...doc, units, pages, reviews, media: upsertById(doc.media, loaded.media), elementSets };
  const tab = next.workspaces.docs.tabs.find((x) => x.kind === "unit" && x.objectId === id);
  if (tab) next = selectTab(next, tab.id);
  else {
    const tabs = Array.isArray(unit.tabs) ? (unit.tabs as Rec[]) : [];
    next = openTab(next, "unit", id, typeof tabs[0]?.id === "string" ? tabs[0].id : null);
  }
  return { doc: next, replaced: existing !== undefined };
}

async function adopt(loaded: LoadedUnit, deps: OpenProjectDeps): Promise<number> {
  const root = text(loaded.unit.root);
  const names = (deps.poolNames ?? libraryNamesOf)(loaded);
  if (root === "" || names.length === 0) return 0;
  try {
    const result = await (deps.poolAdopt ?? projectsApi.poolAdopt)(root, names);
    return Array.isArray(result?.missing) ? result.missing.length : 0;
  } catch {
    return 0; // nothing adopted
  }
}

function currentDoc(deps: OpenProjectDeps): KestrixDocument {
  const doc = deps.getDoc();
  if (!doc) throw new Error(t("gate.open_unavailable"));
  return doc;
}

async function openOne(path: string, deps: OpenProjectDeps): Promise<OpenOutcome> {
  let file = path;
  if (/\.zip$/i.test(path)) {
    const unpacked = await (deps.unzip ?? projectsApi.collectUnzip)(path);
    const inside = text(unpacked?.file);
    if (inside === "") {
      (deps.tell ?? notify)(t("c2.zip_no_work"));
      return NOTHING;
    }
    file = inside;
  }

  const load = deps.loadUnitFile ?? noUnitFile;
  let known = findKnownUnit(currentDoc(deps).units, file);
  let loaded = await load(file, "same");
  let copy = false;
  if (!known && currentDoc(deps).units.some((u) => u.id === loaded.unit.id)) {
    const moved = deps.pointMoved ? await deps.pointMoved(currentDoc(deps), String(loaded.unit.id), file) : null;
    if (moved) {
      // The same unit in its new place: read again as a known one (an awake unit's edits reach the file first).
      deps.persist(moved);
      known = findKnownUnit(moved.units, file);
      loaded = await load(file, "same");
    } else {
      loaded = await load(file, "copy");
      copy = true;
    }
  }
  loaded = deps.relink ? await deps.relink(loaded) : loaded;
  const missing = (deps.portableOn ?? ((d) => featureOn(d.settings, "portable")))(currentDoc(deps)) ? await adopt(loaded, deps) : 0;

  const id = String(loaded.unit.id);
  const before = currentDoc(deps);
  const merged = mergeLoadedUnit(before, loaded);
  let next = await restoreBinding(merged.doc, id, deps.ownerOf ? { ownerOf: deps.ownerOf } : {});
  const latest = currentDoc(deps);
  if (latest !== before) {
    // The document changed while the owner was asked: merge into the newer one.
    const owner = next.units.find((u) => u.id === id)?.projectId;
    const again = mergeLoadedUnit(latest, loaded).doc;
    next = owner ? { ...again, units: again.units.map((u) => (u.id === id ? { ...u, projectId: owner } : u)) } : again;
  }
  if (deps.upgradeItems) next = deps.upgradeItems(next, id);
  deps.persist(next);
  const unit = next.units.find((u) => u.id === id) ?? loaded.unit;
  if (!known && !copy && text(unit.root) !== "" && text(unit.file) !== "") deps.noteHomeFresh?.(next, id);

  const name = text(unit.name) || t("kind.task_title");
  const note = copy
    ? translate("gate.opened_as_copy", { v0: name })
    : missing > 0
      ? translate("gate.pool_missing", { v0: missing })
      : null;
  const keep = !known && !merged.replaced && typeof unit.ask !== "boolean" ? { unitId: id, name } : null;
  return { unitId: id, note, keep };
}

/** Opens one path; never rejects: a failure comes back as the note to show. */
export async function openProjectPath(path: string, deps: OpenProjectDeps): Promise<OpenOutcome> {
  try {
    return await openOne(path, deps);
  } catch (e) {
    return { ...NOTHING, note: openFailedText(e) };
  }
}

export interface StoreLike {
  getState(): { data: KestrixDocument | null; persist(doc: KestrixDocument): void };
}

/** The opener the root hands to the reactions, the drop and the picker: opens, then shows the outcome. */
export function projectOpener(store: StoreLike, deps: Partial<OpenProjectDeps> = {}): (path: string) => Promise<void> {
  return async (path) => {
    const outcome = await openProjectPath(path, {
      getDoc: () => store.getState().data,
      persist: (doc) => store.getState().persist(doc),
      ...deps,
    });
    showOpenOutcome(outcome);
  };
}
