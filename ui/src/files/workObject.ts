// The piece of work files are brought into: a task work unit, a task or note
// with a folder of its own, or a task of a managed project; its folder on
// disk, and how it takes files in (copies or links, and from which size a
// file stays in place).
import type { KestrixDocument, Rec } from "../core/model/types";
import { filesApi } from "../core/native/storage";

export type ObjectKind = "unit" | "unique" | "tree" | null;
export type ImportMode = "links" | "originals";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const GIB = 1_073_741_824;
export const DEFAULT_LINK_GB = 2;

export function objectKind(doc: KestrixDocument, obj: Rec): ObjectKind {
  const id = text(obj.id);
  if (id !== "" && doc.units.some((u) => u.id === id)) return "unit";
  if (text(obj.originalPath) !== "") return "unique";
  if (text(obj.projectId) !== "") return "tree";
  return null;
}

/** The object's project and its parents, the top one first; a loop in the parents ends the walk. */
export function projectChain(doc: KestrixDocument, projectId: string): Rec[] {
  const chain: Rec[] = [];
  const seen = new Set<string>();
  let id = projectId;
  while (id !== "" && !seen.has(id)) {
    seen.add(id);
    const p = doc.projects.find((x) => x.id === id);
    if (!p) break;
    chain.unshift(p);
    id = text(p.parentId);
  }
  return chain;
}

/** A unit's folder as the document has it now: the caller's record may have been taken before it was set or moved. */
function unitRoot(doc: KestrixDocument, obj: Rec): string {
  return text(doc.units.find((u) => u.id === text(obj.id))?.root) || text(obj.root);
}

/** The folder files of the object go to; null when it has none. A unit's folder is its root. */
export async function workFolder(doc: KestrixDocument, obj: Rec): Promise<string | null> {
  const kind = objectKind(doc, obj);
  if (kind === "unit") return unitRoot(doc, obj) || null;
  if (kind === "unique") return text(obj.originalPath);
  if (kind !== "tree") return null;
  const chain = projectChain(doc, text(obj.projectId));
  if (chain.length === 0) return null;
  let folder: string | null = null;
  for (const p of chain) folder = await filesApi.ensureFolder(text(p.id), text(p.name), text(p.parentId) || null);
  return folder;
}

/** The folder the object's own files are tested against for lying inside already. */
export function insideRoot(doc: KestrixDocument, obj: Rec): string {
  return objectKind(doc, obj) === "unit" ? unitRoot(doc, obj) : text(obj.originalPath);
}

const projectOf = (doc: KestrixDocument, obj: Rec): Rec | undefined =>
  doc.projects.find((p) => p.id === text(obj.projectId));

export function importMode(doc: KestrixDocument, obj: Rec): ImportMode {
  const kind = objectKind(doc, obj);
  if (kind === "unit" && typeof obj.importKeep === "boolean") return obj.importKeep ? "links" : "originals";
  if (doc.settings.importKeep === true) return "links";
  if (kind === "unique" && (obj.mediaMode === "links" || obj.mediaMode === "originals")) return obj.mediaMode;
  const project = projectOf(doc, obj);
  if (project?.mediaMode === "links" || project?.mediaMode === "originals") return project.mediaMode;
  return "originals";
}

/** The document with the object's import mode set where that kind of object keeps it. */
export function withImportMode(doc: KestrixDocument, obj: Rec, mode: ImportMode): KestrixDocument {
  const kind = objectKind(doc, obj);
  const id = text(obj.id);
  if (kind === "unit") {
    return { ...doc, units: doc.units.map((u) => (u.id === id ? { ...u, mediaMode: mode, importKeep: mode === "links" } : u)) };
  }
  if (kind === "unique") {
    const set = (list: Rec[]) => list.map((x) => (x.id === id ? { ...x, mediaMode: mode } : x));
    return { ...doc, tasks: set(doc.tasks), notes: set(doc.notes) };
  }
  const pid = text(obj.projectId);
  if (kind === "tree") return { ...doc, projects: doc.projects.map((p) => (p.id === pid ? { ...p, mediaMode: mode } : p)) };
  return doc;
}

/** GB as typed or stored: "," reads as ".", nonsense or not above 0 is 2, one decimal within 0.1 .. 100000. */
export function normalizeLinkGb(value: unknown): number {
  const n = typeof value === "number" ? value : Number(String(value ?? "").trim().replace(",", "."));
  if (!Number.isFinite(n) || n <= 0 || (typeof value === "string" && value.trim() === "")) return DEFAULT_LINK_GB;
  return Math.min(100000, Math.max(0.1, Math.round(n * 10) / 10));
}

export function linkThresholdBytes(doc: KestrixDocument, obj: Rec): number {
  const own = objectKind(doc, obj) === "unit" ? obj.linkGb : undefined;
  const gb = own !== undefined && own !== null ? own : (doc.settings.importLinkGb ?? DEFAULT_LINK_GB);
  return normalizeLinkGb(gb) * GIB;
}
