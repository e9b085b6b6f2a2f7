// A unit packed into the entries of its work file and read back from them.
// Entry texts are pretty-printed JSON; entries of other programs are kept by
// the native side on every rewrite.
import { normalizePage } from "../pages";
import { isRec, type KestrixDocument, type PageRecord, type Rec } from "../model/types";
import { nowIso, uid } from "../model/uid";
import type { WorkEntries } from "../native/workFiles";
import { t } from "../texts";
import { joinRel, mediaRef } from "./mediaHeal";
import { UNIT_AREAS, UNIT_TAB_TYPES, normalizeUnit, splitPath, unitRootFor, type UnitArea } from "./unitRule";

export const UNIT_FILE_V = 2;
export const ITEMS_FORMAT_V = 1;
export type UnitReadMode = "same" | "copy";

export interface PackOptions {
  only?: readonly UnitArea[];
  partial?: boolean;
  proxy?: boolean;
  alsoIds?: readonly string[];
}

/** Media id -> path below the unit's root (used when collecting). */
export type RelMap = Record<string, string>;

export interface UnpackedUnit {
  unit: Rec;
  pages: PageRecord[];
  reviews: Rec[];
  media: Rec[];
  elementSets: Rec[] | null;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const pretty = (value: unknown): string => JSON.stringify(value, null, 2);
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);

export const isAsleep = (unit: Rec | null | undefined): boolean => unit?.asleep === true;
export const unitPages = (doc: KestrixDocument, id: string): PageRecord[] =>
  doc.pages.filter((p) => p.ownerKind === "unit" && p.ownerId === id);
export const unitReviews = (doc: KestrixDocument, id: string): Rec[] => doc.reviews.filter((r) => r.unitId === id);
export const unitElementSets = (doc: KestrixDocument, id: string): Rec[] =>
  (doc.elementSets as unknown[]).filter((s): s is Rec => isRec(s) && s.projectId === id);
const tabsOfType = (unit: Rec, type: string): Rec[] => list(unit.tabs).filter((tab) => tab.type === type);

const LIBRARY_REF = /library:\/\/([A-Za-z0-9_-]+)/g;
const MEDIA_KEYS = new Set(["mediaId", "media", "srcId"]);

// Ids a record points at: "library://" texts anywhere, media keys in parsed JSON texts.
function collectMediaIds(value: unknown, out: Set<string>, depth = 0): void {
  if (depth > 40) return;
  if (typeof value === "string") {
    for (const m of value.matchAll(LIBRARY_REF)) out.add(m[1]!);
    if (value.startsWith("{") || value.startsWith("[")) {
      try {
        collectMediaIds(JSON.parse(value), out, depth + 1);
      } catch {
        // plain text
      }
    }
    return;
  }
  if (Array.isArray(value)) {
    for (const v of value) collectMediaIds(v, out, depth + 1);
    return;
  }
  if (!isRec(value)) return;
  for (const [key, v] of Object.entries(value)) {
    if (MEDIA_KEYS.has(key) && typeof v === "string" && v !== "") out.add(v);
    collectMediaIds(v, out, depth + 1);
  }
}

/** The media ids the unit uses: its tabs, element sets, pages and review sources, plus extra ones. */
export function unitMediaIds(doc: KestrixDocument, unit: Rec, alsoIds: readonly string[] = []): Set<string> {
  const id = text(unit.id);
  const out = new Set<string>(alsoIds);
  collectMediaIds(unit.tabs, out);
  collectMediaIds(unitElementSets(doc, id), out);
  for (const page of unitPages(doc, id)) for (const m of page.content.matchAll(LIBRARY_REF)) out.add(m[1]!);
  for (const r of unitReviews(doc, id)) for (const v of list(r.versions)) for (const m of text(v.src).matchAll(LIBRARY_REF)) out.add(m[1]!);
  return out;
}

// The unit's rows: those it uses and those of its own library.
function unitMediaRows(doc: KestrixDocument, unit: Rec, alsoIds: readonly string[] = []): Rec[] {
  const ids = unitMediaIds(doc, unit, alsoIds);
  return doc.media.filter((row) => isRec(row) && (ids.has(text(row.id)) || (row.homeId === unit.id && text(row.id) !== "")));
}

function packMediaRow(row: Rec, root: string | null, relMap: RelMap | null): Rec {
  const base: Rec = { id: row.id, name: row.name ?? null, type: row.type ?? null, folderId: row.folderId ?? null };
  const mapped = relMap?.[text(row.id)];
  if (relMap && mapped !== undefined) return { ...base, path: null, rel: mapped };
  const ref = mediaRef(root, text(row.extPath));
  const out: Rec = { ...base, ...ref };
  if (text(row.copyTo) !== "") {
    const copy = mediaRef(root, text(row.copyTo));
    out.copyTo = copy.path;
    out.copyRel = copy.rel;
  }
  return out;
}

function manifestOf(unit: Rec, opts: PackOptions | null): Rec {
  const m: Rec = {
    v: UNIT_FILE_V,
    kind: "qn-unit",
    id: unit.id,
    name: unit.name,
    at: unit.at,
    editedAt: unit.editedAt,
    savedAt: nowIso(),
    areas: unit.areas,
    mediaMode: unit.mediaMode,
  };
  if (typeof unit.importKeep === "boolean") m.importKeep = unit.importKeep;
  if (typeof unit.linkGb === "number" && unit.linkGb > 0) m.linkGb = unit.linkGb;
  m.root = unit.root ?? null;
  if (opts?.partial) m.partial = true;
  if (opts?.proxy) m.proxy = true;
  if (unit.layout === "type") m.layout = "type";
  return m;
}

/** The entries of the unit's work file; a sleeping unit has nothing in memory to pack. */
export function packUnit(doc: KestrixDocument, unit: Rec, relMap: RelMap | null = null, opts: PackOptions | null = null): WorkEntries {
  if (isAsleep(unit)) throw new Error(t("err.task_asleep"));
  const id = text(unit.id);
  const root = text(unit.root) || null;
  const entries: WorkEntries = {
    "manifest.json": pretty(manifestOf(unit, opts)),
    "media.json": pretty(unitMediaRows(doc, unit, opts?.alsoIds).map((r) => packMediaRow(r, root, relMap))),
  };
  const areas = opts?.only ?? UNIT_AREAS;
  for (const area of areas) {
    const content = area === "notes" ? unitPages(doc, id) : area === "review" ? unitReviews(doc, id) : tabsOfType(unit, area);
    entries[`areas/${area}.json`] = pretty(content);
  }
  const sets = unitElementSets(doc, id);
  if (sets.length > 0) {
    entries["elements.json"] = pretty(
      sets.map((s) => ({ id: s.id, name: s.name ?? "", ...(s.rev !== undefined ? { rev: s.rev } : {}), items: list(s.items) })),
    );
  }
  if (typeof unit.itemsV === "number" && unit.itemsV > 0) {
    entries["items.json"] = pretty({ v: ITEMS_FORMAT_V, items: unit.items ?? [], bins: unit.bins ?? [], placed: unit.placed ?? {} });
  }
  return entries;
}

/** The part of the document one area of the unit needs: the unit, with only what belongs to it. */
export function subDoc(doc: KestrixDocument, unit: Rec, area: UnitArea): KestrixDocument {
  const id = text(unit.id);
  const keepTabs = (UNIT_TAB_TYPES as readonly string[]).includes(area) ? tabsOfType(unit, area) : [];
  const ids = unitMediaIds(doc, unit);
  return {
    ...doc,
    units: [{ ...unit, tabs: keepTabs }],
    pages: area === "notes" ? unitPages(doc, id) : [],
    reviews: area === "review" ? unitReviews(doc, id) : [],
    media: doc.media.filter((r) => ids.has(text(r.id)) || r.homeId === id),
  };
}

function parseEntry(entries: WorkEntries, name: string): unknown {
  const raw = entries[name];
  if (typeof raw !== "string") return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

const manifestOfEntries = (entries: WorkEntries): Rec | null => {
  const m = parseEntry(entries, "manifest.json");
  return isRec(m) ? m : null;
};

/** A work file of a newer program is not read: writing it back would lose what this one does not know. */
export function refuseNewerUnit(entries: WorkEntries): void {
  const m = manifestOfEntries(entries);
  const v = m && typeof m.v === "number" ? m.v : 1;
  if (v > UNIT_FILE_V) throw new Error(t("err.unit_newer"));
}

const escapeRegExp = (s: string): string => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// Ids given fresh in a copy: the unit, its pages, reviews, tabs, element sets and their items.
function idsToRenew(entries: WorkEntries, manifest: Rec): string[] {
  const ids: unknown[] = [manifest.id];
  const ofEntry = (name: string) => list(parseEntry(entries, name)).map((r) => r.id);
  ids.push(...ofEntry("areas/notes.json"), ...ofEntry("areas/review.json"));
  for (const type of UNIT_TAB_TYPES) ids.push(...ofEntry(`areas/${type}.json`));
  for (const set of list(parseEntry(entries, "elements.json"))) ids.push(set.id, ...list(set.items).map((i) => i.id));
  return [...new Set(ids.filter((v): v is string => typeof v === "string" && v !== ""))];
}

/**
 * Every entry with the listed ids replaced by fresh ones, where an id stands
 * as a whole token: the same characters inside a longer run of letters and
 * digits (a word, an address, embedded data) are left alone.
 */
export function renewIds(entries: WorkEntries, ids: readonly string[]): { entries: WorkEntries; map: Map<string, string> } {
  const map = new Map(ids.map((id) => [id, uid()]));
  if (map.size === 0) return { entries, map };
  const alternatives = [...map.keys()].sort((a, b) => b.length - a.length).map(escapeRegExp).join("|");
  const pattern = new RegExp(`(?<![\\p{L}\\p{N}])(?:${alternatives})(?![\\p{L}\\p{N}])`, "gu");
  const out: WorkEntries = {};
  for (const [name, value] of Object.entries(entries)) out[name] = value.replace(pattern, (m) => map.get(m) ?? m);
  return { entries: out, map };
}

const nameFromFile = (file: string): string => splitPath(file).name.replace(/\.(qnd|qnproject)$/i, "");

function unpackMedia(row: Rec, unitId: string, root: string): Rec | null {
  if (text(row.id) === "") return null;
  const place = (rel: unknown, path: unknown): string | null =>
    text(rel) !== "" && root !== "" ? joinRel(root, text(rel)) : text(path) || null;
  const extPath = place(row.rel, row.path);
  return {
    id: row.id,
    projectId: unitId,
    ownerId: null,
    homeId: unitId,
    folderId: row.folderId ?? null,
    name: text(row.name) || (text(row.path) ? splitPath(text(row.path)).name : "") || t("common.file_lc"),
    type: text(row.type),
    size: 0,
    hash: null,
    extPath,
    copyTo: place(row.copyRel, row.copyTo),
    at: nowIso(),
    thumb: null,
  };
}

/** A unit, its pages, reviews, media and element sets read from work-file entries. */
export function unitFromEntries(source: WorkEntries, file: string, mode: UnitReadMode = "same"): UnpackedUnit {
  const first = manifestOfEntries(source);
  if (!first || first.kind !== "qn-unit") throw new Error(t("err.not_task_file"));
  const entries = mode === "copy" ? renewIds(source, idsToRenew(source, first)).entries : source;
  const manifest = manifestOfEntries(entries) ?? first;
  const tabs = UNIT_TAB_TYPES.flatMap((type) => list(parseEntry(entries, `areas/${type}.json`)));
  const items = parseEntry(entries, "items.json");
  const root = unitRootFor(file);
  const unit = normalizeUnit({
    id: manifest.id,
    name: text(manifest.name) || nameFromFile(file),
    at: manifest.at,
    editedAt: manifest.editedAt,
    root,
    file,
    areas: manifest.areas,
    mediaMode: manifest.mediaMode,
    importKeep: manifest.importKeep,
    linkGb: manifest.linkGb,
    tabs,
    ...(isRec(items) ? { items: items.items, bins: items.bins, placed: items.placed, itemsV: 1 } : {}),
    layout: manifest.layout === "type" || isRec(items) ? "type" : "areas",
  });
  const id = text(unit.id);
  const pages = list(parseEntry(entries, "areas/notes.json")).map((p) => normalizePage({ ...p, ownerKind: "unit", ownerId: id }));
  const reviews = list(parseEntry(entries, "areas/review.json")).map((r) => ({ ...r, id: text(r.id) || uid(), unitId: id }));
  const media = list(parseEntry(entries, "media.json"))
    .map((row) => unpackMedia(row, id, root))
    .filter((r): r is Rec => r !== null);
  const sets = parseEntry(entries, "elements.json");
  const elementSets = sets === undefined ? null : list(sets).map((s) => ({ ...s, projectId: id }));
  return { unit, pages, reviews, media, elementSets };
}
