// The unit rule: the shape every task work unit takes in the document, the
// folders of its areas, where its work file and root lie, and how many
// units may stay awake at once.
import { isRec, type Rec } from "../model/types";
import { nowIso, uid } from "../model/uid";
import { t } from "../texts";
import { isPosixRoot, sameName } from "./mediaHeal";

export const UNIT_AREAS = ["notes", "canvas", "edit", "three", "review"] as const;
export type UnitArea = (typeof UNIT_AREAS)[number];
export const UNIT_TAB_TYPES = ["canvas", "edit", "three"] as const;
export const MAX_ACTIVE_DEFAULT = 3;
const MAX_ACTIVE_CAP = 64;

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const textOrNull = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const hasId = (v: unknown): boolean => (typeof v === "string" && v !== "") || typeof v === "number";
const boolOrNull = (v: unknown): boolean | null => (typeof v === "boolean" ? v : null);
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);

export function normalizeAreas(value: unknown): Record<UnitArea, boolean> {
  const stored = isRec(value) ? value : {};
  const areas = Object.fromEntries(UNIT_AREAS.map((a) => [a, stored[a] === true])) as Record<UnitArea, boolean>;
  if (!UNIT_AREAS.some((a) => areas[a])) for (const a of UNIT_AREAS) areas[a] = true;
  return areas;
}

function normalizeTab(tab: Rec): Rec | null {
  if (!(UNIT_TAB_TYPES as readonly unknown[]).includes(tab.type)) return null;
  return {
    ...tab,
    id: hasId(tab.id) ? tab.id : uid(),
    name: text(tab.name) || t("kind.page"),
    type: tab.type,
    content: tab.content ?? "",
  };
}

const wholeIn = (v: unknown, lo: number, hi: number, fallback: number): number =>
  typeof v === "number" && Number.isInteger(v) && v >= lo && v <= hi ? v : fallback;
const numberOr = (v: unknown, fallback: number | null): number | null => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

function normalizeItem(item: Rec): Rec | null {
  const kind = item.kind;
  if (!hasId(item.id) || (kind !== "file" && kind !== "gen" && kind !== "solid")) return null;
  const base: Rec = { ...item, id: item.id, kind, name: text(item.name), bin: item.bin ?? null, at: item.at ?? null };
  if (kind === "solid") {
    return { ...base, color: text(item.color) || "#808080", w: wholeIn(item.w, 1, 16384, 1920), h: wholeIn(item.h, 1, 16384, 1080) };
  }
  const fileItem: Rec = {
    ...base,
    rel: textOrNull(item.rel),
    abs: textOrNull(item.abs),
    link: item.link === true,
    hash: textOrNull(item.hash),
    media: textOrNull(item.media),
    size: numberOr(item.size, 0),
    dur: numberOr(item.dur, null),
  };
  if (kind === "gen") {
    const gen = isRec(item.gen) ? item.gen : null;
    fileItem.gen = gen ? { prompt: gen.prompt ?? null, model: gen.model ?? null, price: gen.price ?? null, at: gen.at ?? null } : null;
  }
  return fileItem;
}

function firstOfEach(records: Rec[]): Rec[] {
  const seen = new Set<unknown>();
  return records.filter((r) => (seen.has(r.id) ? false : (seen.add(r.id), true)));
}

/** The project items of a unit (items.json): files, generations and solids in their bins and places. */
export function normalizeUnitItems(unit: Rec): Pick<Rec, "items" | "bins" | "placed" | "itemsV"> {
  const items = firstOfEach(list(unit.items).map(normalizeItem).filter((i): i is Rec => i !== null));
  const bins = firstOfEach(list(unit.bins).filter((b) => hasId(b.id))).map((b) => ({
    ...b,
    name: text(b.name) || t("proj.bin.new"),
    parent: b.parent ?? null,
  }));
  const placed = Object.fromEntries(
    Object.entries(isRec(unit.placed) ? unit.placed : {}).filter(([, v]) => typeof v === "string" && v !== ""),
  );
  const itemsV = typeof unit.itemsV === "number" && unit.itemsV >= 1 ? 1 : 0;
  return { items, bins, placed, itemsV };
}

function saveVersionOf(v: unknown): Rec | null {
  if (!isRec(v) || text(v.path) === "") return null;
  return { name: text(v.name) || t("common.version"), path: v.path };
}

/** A unit as the document keeps it; members this rule does not know travel along unchanged. */
export function normalizeUnit(value: Rec): Rec {
  const at = text(value.at) || nowIso();
  const date = text(value.date);
  const linkGb = typeof value.linkGb === "number" && value.linkGb > 0 ? value.linkGb : null;
  const unit: Rec = {
    ...value,
    id: hasId(value.id) ? value.id : uid(),
    name: text(value.name).trim() === "" ? t("kind.task_title") : value.name,
    at,
    editedAt: text(value.editedAt) || at,
    root: textOrNull(value.root),
    file: textOrNull(value.file),
    projectId: hasId(value.projectId) ? value.projectId : null,
    date: date === "" ? null : date.slice(0, 10),
    areas: normalizeAreas(value.areas),
    mediaMode: value.mediaMode === "originals" ? "originals" : "links",
    importKeep: boolOrNull(value.importKeep),
    linkGb,
    tabs: list(value.tabs).map(normalizeTab).filter((x): x is Rec => x !== null),
    asleep: value.asleep === true,
    editDefaults: isRec(value.editDefaults) ? { ...value.editDefaults } : null,
    saveVersion: saveVersionOf(value.saveVersion),
    layout: value.layout === "type" ? "type" : "areas",
    ...normalizeUnitItems(value),
  };
  if (typeof value.ask !== "boolean") delete unit.ask;
  return unit;
}

/** A new unit: no folder or file yet, laid out by type, with empty project items. */
export function createUnit(fields: { name?: unknown; areas?: unknown } = {}): Rec {
  const now = nowIso();
  return normalizeUnit({
    id: uid(),
    name: text(fields.name).trim(),
    at: now,
    editedAt: now,
    areas: fields.areas,
    root: null,
    file: null,
    projectId: null,
    date: null,
    tabs: [],
    saveVersion: null,
    layout: "type",
    items: [],
    bins: [],
    placed: {},
    itemsV: 1,
  });
}

const AREA_FOLDER_KEYS: Record<UnitArea, string> = {
  notes: "unit.folder.notes",
  canvas: "unit.folder.canvas",
  edit: "unit.folder.edit",
  three: "unit.folder.three",
  review: "unit.folder.review",
};

/** The disk folder names of the areas are fixed: the native side makes them so. */
export function areaFolderName(area: UnitArea): string {
  return t(AREA_FOLDER_KEYS[area]);
}

const cutSeparators = (root: string): string => (isPosixRoot(root) ? root.replace(/\/+$/, "") : root.replace(/[\\/]+$/, ""));

/** The folder of one of the unit's areas, or null without a root or for an area that is off. */
export function areaFolderOf(unit: Rec, area: string): string | null {
  const root = text(unit.root);
  if (root === "" || !(UNIT_AREAS as readonly string[]).includes(area)) return null;
  if (!isRec(unit.areas) || unit.areas[area] !== true) return null;
  const base = cutSeparators(root);
  if (unit.layout === "type") return base;
  return `${base}${isPosixRoot(root) ? "/" : "\\"}${areaFolderName(area as UnitArea)}`;
}

/** A path's folder and name, split at the last separator of either kind. */
export function splitPath(path: string): { dir: string; name: string } {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at < 0 ? { dir: "", name: path } : { dir: path.slice(0, at), name: path.slice(at + 1) };
}

// Folders compared as the file system of the root does.
function sameFolder(a: string, b: string, posix: boolean): boolean {
  if (posix) return a.replace(/\/+$/, "") === b.replace(/\/+$/, "");
  const fold = (s: string) => s.toLowerCase().replace(/\//g, "\\").replace(/\\+$/, "");
  return fold(a) === fold(b);
}

/** The file lies directly in the unit's folder (not in a saves folder or elsewhere). */
export function isWorkingFile(unit: Rec, file: string | null | undefined): boolean {
  const root = text(unit.root);
  if (root === "" || text(file) === "") return false;
  return sameFolder(splitPath(text(file)).dir, root, isPosixRoot(root));
}

/** The unit folder of a work file: its folder, or the one above a saves folder. */
export function unitRootFor(file: string): string {
  const { dir } = splitPath(file);
  const { dir: above, name } = splitPath(dir);
  const posix = isPosixRoot(file);
  const saves = [t("unit.saves_lc"), t("proj.folder.saves")];
  return saves.some((s) => sameName(name, s, posix)) && above !== "" ? above : dir;
}

const WORK_EXT = /\.(qnd|qnproject)$/i;

/** The ".qnd" a unit's home is written to: its file, or one beside an older ".qnproject". */
export function homeFileOf(unit: Rec): string {
  const file = text(unit.file);
  if (/\.qnd$/i.test(file)) return file;
  const { dir, name } = splitPath(file);
  const sep = file.includes("\\") ? "\\" : "/";
  const stem = name.replace(WORK_EXT, "") || "project";
  return `${dir}${sep}${stem}.qnd`;
}

/** How many units may stay awake; 0 means no limit. */
export function maxActiveUnits(settings: unknown): number {
  const v = isRec(settings) ? settings.maxActiveUnits : undefined;
  if (typeof v !== "number" || !Number.isFinite(v) || v < 0) return MAX_ACTIVE_DEFAULT;
  return Math.min(MAX_ACTIVE_CAP, Math.round(v));
}
