// Planning an import of disk paths: per file whether it is copied into the
// work's folder or left in place as a link (too big, or no room for the
// copy), and which media row stands for it.
import type { KestrixDocument, Rec } from "../core/model/types";
import { nowIso, uid } from "../core/model/uid";
import { fileSize } from "../core/media/fileReads";
import { placeFile } from "../core/native/copy";
import { exportsApi } from "../core/native/exports";
import { projectsApi } from "../core/native/projects";
import { t } from "../core/texts";
import { isPosixRoot, joinRel, sameName } from "../core/units/mediaHeal";
import { splitPath } from "../core/units/unitRule";
import { kindFolder, mimeOf } from "../core/media/kinds";
import { checkMedia } from "./mediaCheck";
import { importMode, insideRoot, linkThresholdBytes, objectKind } from "./workObject";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** Free space must hold the copy and one per cent more. */
export const ROOM_MARGIN = 1.01;

export type LinkReason = "big" | "room";

export interface LeftInPlace {
  id: string;
  reason: LinkReason;
  size: number;
  target: string;
  source: string;
}

export interface ImportResult {
  path: string;
  id?: string;
  error?: string;
  /** The error is a whole sentence that names the file. */
  sentence?: boolean;
}

export interface PathPlan {
  /** Rows made now, in order. */
  rows: Rec[];
  /** Existing rows that got a copy target. */
  changed: Rec[];
  results: ImportResult[];
  left: LeftInPlace[];
}

export const samePath = (a: string, b: string): boolean => a !== "" && sameName(a, b, isPosixRoot(a));

/** The project a row of the object is listed under: its project, or the object itself. */
export function rowProjectOf(doc: KestrixDocument, obj: Rec): string {
  if (objectKind(doc, obj) === "unit") return text(obj.id);
  return text(obj.projectId) || text(obj.id);
}

/** The reusable row of the path in the project, or a new one. */
export function mediaRowFor(
  rows: readonly Rec[],
  doc: KestrixDocument,
  obj: Rec,
  path: string,
  size: number,
  created = false,
): { row: Rec; fresh: boolean } {
  const projectId = rowProjectOf(doc, obj);
  if (!created) {
    const same = rows.find(
      (r) =>
        r.projectId === projectId &&
        samePath(text(r.extPath), path) &&
        r.gone !== true &&
        !(typeof r.size === "number" && r.size > 0 && size > 0 && r.size !== size),
    );
    if (same) return { row: same, fresh: false };
  }
  const name = splitPath(path).name;
  const row: Rec = {
    id: uid(),
    projectId,
    ownerId: text(obj.projectId) || null,
    homeId: text(obj.id),
    name,
    type: mimeOf(name),
    size,
    hash: null,
    extPath: path,
    at: nowIso(),
    thumb: null,
  };
  return { row, fresh: true };
}

/** Marks older rows of a newly created file gone. */
export function goneOthers(rows: readonly Rec[], keep: Rec): Rec[] {
  const at = nowIso();
  return rows.map((r) =>
    r !== keep && r.id !== keep.id && r.projectId === keep.projectId && samePath(text(r.extPath), text(keep.extPath))
      ? { ...r, gone: true, goneAt: at }
      : r,
  );
}

async function isInside(root: string, path: string): Promise<boolean> {
  if (root === "") return false;
  return projectsApi.inside(root, path).catch(() => false);
}

export async function planPathImport(
  doc: KestrixDocument,
  obj: Rec,
  paths: readonly string[],
  folder: string | null,
  mode?: "link" | "copy",
): Promise<PathPlan> {
  const plan: PathPlan = { rows: [], changed: [], results: [], left: [] };
  if (!folder) return plan;
  const link = mode ? mode === "link" : importMode(doc, obj) === "links";
  const threshold = linkThresholdBytes(doc, obj);
  const root = insideRoot(doc, obj);
  const facts = await Promise.all(
    paths.map(async (path) => {
      const [inside, size] = await Promise.all([isInside(root, path), fileSize(path)]);
      // Only a file that is there is read: a missing one says so itself.
      return { path, inside, size, media: size > 0 ? await checkMedia(path, splitPath(path).name) : null };
    }),
  );
  const copies = (f: (typeof facts)[number]): boolean =>
    !mode && !link && !f.inside && f.size > 0 && f.size <= threshold && f.media?.ok !== false;
  let free: number | null = null;
  if (facts.some(copies)) free = await exportsApi.diskFree(folder).catch(() => null);
  if (typeof free !== "number" || !Number.isFinite(free)) free = null;
  let planned = 0;
  let rows = [...doc.media];
  for (const f of facts) {
    if (f.size === 0) {
      plan.results.push({ path: f.path, error: t("import.err_no_file") });
      continue;
    }
    if (f.media && !f.media.ok) {
      plan.results.push({ path: f.path, error: f.media.message, sentence: true });
      continue;
    }
    const type = f.media?.type;
    const target = joinRel(folder, kindFolder(f.path, type));
    let reason: LinkReason | null = null;
    let copy = false;
    if (!mode && !link && !f.inside) {
      if (f.size > threshold) reason = "big";
      else if (free === null || free - planned >= ROOM_MARGIN * f.size) copy = true;
      else reason = "room";
    }
    if (copy) {
      planned += f.size;
      const { row, fresh } = mediaRowFor(rows, doc, obj, f.path, f.size);
      if (fresh) {
        if (type) row.type = type;
        row.copyTo = target;
        plan.rows.push(row);
        rows.push(row);
      } else if (samePath(text(row.extPath), f.path) && text(row.copyTo) === "" && !plan.rows.includes(row)) {
        const next: Rec = { ...row, copyTo: target };
        rows = rows.map((r) => (r === row ? next : r));
        if (!plan.changed.some((r) => r.id === next.id)) plan.changed.push(next);
      }
      plan.results.push({ path: f.path, id: text(row.id) });
      continue;
    }
    // Links stay on the original: the link file only lists it in the work's folder.
    if (!f.inside) {
      try {
        await placeFile(target, f.path, true);
      } catch (e) {
        plan.results.push({ path: f.path, error: text(e) || t("import.err_upload") });
        continue;
      }
    }
    const { row, fresh } = mediaRowFor(rows, doc, obj, f.path, f.size);
    if (fresh) {
      if (type) row.type = type;
      plan.rows.push(row);
      rows.push(row);
    }
    if (reason) plan.left.push({ id: text(row.id), reason, size: f.size, target, source: f.path });
    plan.results.push({ path: f.path, id: text(row.id) });
  }
  return plan;
}
