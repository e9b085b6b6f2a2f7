// Bringing work in from a folder (or ZIP) made by the export: what it holds,
// the management merged into the document, and the task folders copied to
// a chosen place and joined to the document.
import { mergeElementSets } from "../../core/model/elementSets";
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";
import { exportsApi, type ExportCopyItem, type ExportCopyReport, type ExportProgress } from "../../core/native/exports";
import { projectDocsApi, projectsApi } from "../../core/native/projects";
import { translate } from "../../core/texts";
import { loadProjectFile } from "../../core/units/files";
import { applyUnitHeal, healUnit, joinRel } from "../../core/units/mediaHeal";
import { mergeMediaRecords } from "../../core/model/taskEdits";
import { EXPORT_MARKER, HUB_FILE, MANIFEST_FILE } from "./exportWork";
import { followJob, newJobId } from "./exportProgress";

export type ExportKind = "partial" | "none" | "manage" | "saves" | "collect";

export interface ExportInspection {
  kind: ExportKind;
  manifest: Rec | null;
  hub: Rec | null;
  /** The folder names under "projects/" that hold a work file. */
  projects: string[];
  files: number;
  dir: string;
  /** Every listed path, relative to `dir`. */
  listed: string[];
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);
const WORK_FILE = /^projects\/([^/]+)\/[^/]+\.qnd$/i;
const MANAGE_KEYS = ["projects", "tasks", "notes", "archive", "people", "frames", "ghosts"] as const;

function parseOrNull(s: string | null): Rec | null {
  if (s === null) return null;
  try {
    const v = JSON.parse(s) as unknown;
    return isRec(v) ? v : null;
  } catch {
    return null;
  }
}

/** A hub document with its refs and management lists always present. */
export function normalizeHub(value: Rec | null): Rec {
  const v = value ?? {};
  const manage = isRec(v.manage) ? v.manage : {};
  return {
    v: typeof v.v === "number" ? v.v : 1,
    kind: "qn-hub",
    id: text(v.id),
    at: v.at ?? null,
    editedAt: v.editedAt ?? null,
    refs: list(v.refs),
    manage: Object.fromEntries(MANAGE_KEYS.map((k) => [k, Array.isArray(manage[k]) ? manage[k] : []])),
    layout: isRec(v.layout) ? v.layout : {},
  };
}

export async function inspectExport(dir: string): Promise<ExportInspection> {
  const listed = await exportsApi.list(dir).catch(() => [] as string[]);
  const has = (name: string) => listed.includes(name);
  const manifest = has(MANIFEST_FILE) ? parseOrNull(await exportsApi.read(dir, MANIFEST_FILE).catch(() => null)) : null;
  const workDirs = listed.map((p) => WORK_FILE.exec(p)?.[1]).filter((x): x is string => x !== undefined);
  const projects = [...new Set(workDirs)];
  const hub = has(HUB_FILE) ? normalizeHub(parseOrNull(await projectDocsApi.hubRead(dir).catch(() => null))) : null;
  let kind: ExportKind;
  if (has(EXPORT_MARKER)) kind = "partial";
  else if (!has(HUB_FILE)) kind = "none";
  else if (workDirs.length === 0) kind = "manage";
  else if (typeof manifest?.collect === "boolean") kind = manifest.collect ? "collect" : "saves";
  else kind = listed.some((p) => p.includes("/media/")) ? "collect" : "saves";
  return { kind, manifest, hub, projects, files: listed.length, dir, listed };
}

/** A ZIP is unpacked beside itself first; a single top folder with a hub document inside is the one inspected. */
export async function inspectExportZip(path: string): Promise<ExportInspection> {
  const unpacked = await projectsApi.collectUnzip(path);
  const first = await inspectExport(unpacked.dir);
  if (first.kind !== "none") return first;
  const tops = [...new Set(first.listed.map((p) => p.split("/")[0]!))];
  if (tops.length === 1 && first.listed.some((p) => p === `${tops[0]}/${HUB_FILE}`)) return inspectExport(joinRel(unpacked.dir, tops[0]!));
  return first;
}

/** The current records of each management list, with the incoming ones whose ids are new appended. */
export function mergeManage(doc: KestrixDocument, hub: Rec): { doc: KestrixDocument; newTasks: number } {
  const manage = normalizeHub(hub).manage as Record<string, unknown[]>;
  const next: Rec = { ...doc };
  for (const key of MANAGE_KEYS) {
    const current = (doc[key] as unknown[]) ?? [];
    const ids = new Set(current.filter(isRec).map((r) => r.id));
    const incoming = manage[key]!.filter((r) => !(isRec(r) && ids.has(r.id)));
    next[key] = [...current, ...incoming];
  }
  const known = new Set([...doc.tasks, ...doc.units].map((r) => r.id));
  const newTasks = list(normalizeHub(hub).refs).filter((r) => !known.has(r.id)).length;
  return { doc: next as KestrixDocument, newTasks };
}

export const mergeToast = (newTasks: number): string => translate("xfer.merged", { v0: newTasks });

/** Each folder gets its own name, or the name and " (n)" from 2 upward, until it is free among the taken ones (any case). */
export function freeFolderNames(folders: readonly string[], taken: readonly string[]): string[] {
  const used = new Set(taken.map((n) => n.toLowerCase()));
  return folders.map((name) => {
    let out = name;
    for (let n = 2; used.has(out.toLowerCase()); n += 1) out = `${name} (${n})`;
    used.add(out.toLowerCase());
    return out;
  });
}

export interface PlacedFolder {
  folder: string;
  name: string;
  path: string;
}

export interface PlaceOutcome extends ExportCopyReport {
  placed: PlacedFolder[];
  total: number;
  job: string;
}

/** Copies the export's task folders into the destination under free names. */
export async function placeExportFolders(
  source: string,
  inspection: ExportInspection,
  destination: string,
  onStep?: (p: ExportProgress) => void,
): Promise<PlaceOutcome> {
  const job = newJobId("import");
  // The destination's top-level names; a folder that holds no file is not listed, the free-name command sees it.
  const used = new Set((await exportsApi.list(destination).catch(() => [] as string[])).filter((p) => p.includes("/")).map((p) => p.split("/")[0]!.toLowerCase()));
  const placed: PlacedFolder[] = [];
  const items: ExportCopyItem[] = [];
  for (const folder of inspection.projects) {
    let name = freeFolderNames([folder], [...used])[0]!;
    const free = await projectsApi.freeName(destination, name).catch(() => name);
    if (free !== name) name = freeFolderNames([free], [...used])[0]!;
    used.add(name.toLowerCase());
    const path = joinRel(destination, name);
    placed.push({ folder, name, path });
    const prefix = `projects/${folder}/`;
    for (const rel of inspection.listed) if (rel.startsWith(prefix)) items.push({ src: joinRel(source, rel), dst: joinRel(path, rel.slice(prefix.length)) });
  }
  const stop = await followJob(job, (p) => onStep?.(p));
  try {
    const report = items.length > 0 ? await exportsApi.copy(job, items) : { copied: 0, skipped: 0, bytes: 0, failed: [], cancelled: false };
    return { ...report, placed, total: items.length, job };
  } finally {
    stop();
  }
}

const upsertNew = (list: readonly Rec[], added: readonly Rec[]): Rec[] => {
  const ids = new Set(list.map((r) => r.id));
  return [...list, ...added.filter((r) => !ids.has(r.id))];
};

/** The hub with each ref that pointed into the export ("projects/<folder>") pointing at the folder it was placed in. */
export function rewriteHubRefs(hub: Rec, placed: readonly PlacedFolder[]): Rec {
  const normal = normalizeHub(hub);
  const at = new Map(placed.map((p) => [`projects/${p.folder}`, p.path]));
  const refs = list(normal.refs).map((r) => (at.has(text(r.path)) ? { ...r, path: at.get(text(r.path)) } : r));
  return { ...normal, refs };
}

/** The placed folders' tasks joined to the document, named after their hub refs, only where their ids are new. */
export async function joinPlacedTasks(doc: KestrixDocument, hub: Rec, placed: readonly PlacedFolder[]): Promise<{ doc: KestrixDocument; joined: number; hub: Rec }> {
  let next = doc;
  let joined = 0;
  const moved = rewriteHubRefs(hub, placed);
  const refs = list(moved.refs);
  for (const p of placed) {
    const loaded = await loadProjectFile(p.path, "same").catch(() => null);
    if (!loaded) continue;
    const id = text(loaded.unit.id);
    if (next.units.some((u) => u.id === id)) continue;
    const ref = refs.find((r) => r.id === id) ?? refs.find((r) => text(r.path) === p.path);
    const unit = { ...loaded.unit, root: p.path, name: text(ref?.name) || text(loaded.unit.name), asleep: false };
    const heal = await healUnit(next, { media: loaded.media, reviews: loaded.reviews }, p.path, id).catch(() => null);
    next = {
      ...next,
      units: [...next.units, unit],
      pages: upsertNew(next.pages as unknown as Rec[], loaded.pages as unknown as Rec[]) as unknown as KestrixDocument["pages"],
      reviews: upsertNew(next.reviews, loaded.reviews),
      media: mergeMediaRecords(next.media, loaded.media),
      elementSets: loaded.elementSets ? mergeElementSets(next.elementSets, id, loaded.elementSets, next.elementTombs) : next.elementSets,
    };
    next = applyUnitHeal(next, heal, id);
    joined += 1;
  }
  return { doc: next, joined, hub: moved };
}

export function placeSummary(joined: number, outcome: PlaceOutcome): string {
  const head = translate("xfer.placed", { v0: joined, v1: outcome.copied, v2: outcome.failed.length });
  const renamed = outcome.placed.filter((p) => p.name !== p.folder).map((p) => p.name);
  return renamed.length > 0 ? `${head} ${translate("xfer.renamed", { v0: renamed.join(", ") })}` : head;
}
