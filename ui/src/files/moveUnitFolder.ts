// Moving or renaming a task's folder: the work file is written first, the
// native side moves the folder (a copy counted before the old one goes when
// it crosses disks), then every path of the task under the old folder takes
// the new one.
import { isRec, type KestrixDocument, type Rec } from "../core/model/types";
import { messageOf } from "../core/native/errors";
import { projectsApi } from "../core/native/projects";
import { t, translate } from "../core/texts";
import { writeUnitFile } from "../core/units/files";
import { isPosixRoot } from "../core/units/mediaHeal";
import { lastPart, parentPath } from "./pathKey";

export type MoveAnswer = { ok: true; root: string } | { ok: false; why: string };

export interface MoveDeps {
  getDoc: () => KestrixDocument | null;
  flush?: () => Promise<unknown> | unknown;
  persist: (doc: KestrixDocument) => void;
  renameFile?: boolean;
  /** A render of the task is running. */
  rendering?: (unitId: string) => boolean;
  move?: typeof projectsApi.move;
  rename?: typeof projectsApi.renameFile;
  write?: typeof writeUnitFile;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);

/** The path with the new root in place of the old one when it is the old root or lies under it; else null. */
export function rebase(path: string, oldRoot: string, newRoot: string): string | null {
  if (path === "") return null;
  const posix = isPosixRoot(oldRoot);
  const base = oldRoot.replace(/[\\/]+$/, "");
  const head = path.slice(0, base.length);
  const same = posix ? head === base : head.toLowerCase() === base.toLowerCase();
  if (!same) return null;
  const rest = path.slice(base.length);
  if (rest !== "" && rest[0] !== "/" && rest[0] !== "\\") return null;
  return newRoot.replace(/[\\/]+$/, "") + rest;
}

const moved = (v: unknown, oldRoot: string, newRoot: string): string | null => rebase(text(v), oldRoot, newRoot);

/** The document with the task at its new root: its file, saved version, media and review paths under the old root follow. */
export function rewriteUnitRoot(doc: KestrixDocument, unitId: string, oldRoot: string, newRoot: string): KestrixDocument {
  const units = doc.units.map((u) => {
    if (u.id !== unitId) return u;
    const next: Rec = { ...u, root: newRoot };
    const file = moved(u.file, oldRoot, newRoot);
    if (file !== null) next.file = file;
    if (isRec(u.saveVersion)) {
      const path = moved(u.saveVersion.path, oldRoot, newRoot);
      if (path !== null) next.saveVersion = { ...u.saveVersion, path };
    }
    return next;
  });
  const media = doc.media.map((row) => {
    if (!isRec(row)) return row;
    const extPath = moved(row.extPath, oldRoot, newRoot);
    return extPath === null ? row : { ...row, extPath };
  });
  const reviews = doc.reviews.map((r) => {
    const versions = list(r.versions);
    if (!versions.some((v) => moved(v.src, oldRoot, newRoot) !== null)) return r;
    return { ...r, versions: versions.map((v) => ({ ...v, src: moved(v.src, oldRoot, newRoot) ?? v.src })) };
  });
  return { ...doc, units, media, reviews };
}

const cut = (s: string, n: number): string => (s.length > n ? s.slice(0, n) : s);

export async function moveUnitFolder(unitId: string, to: { parent?: string | null; name?: string | null }, deps: MoveDeps): Promise<MoveAnswer> {
  const unit = deps.getDoc()?.units.find((u) => u.id === unitId);
  if (!unit) return { ok: false, why: t("mv.gone") };
  const root = text(unit.root);
  if (root === "") return { ok: false, why: t("mv.no_folder") };
  const parent = text(to.parent) || parentPath(root);
  const name = (text(to.name) || lastPart(root)).trim();
  if (name === "") return { ok: false, why: t("mv.no_folder") };
  if (deps.rendering?.(unitId)) return { ok: false, why: t("mv.rendering") };
  const write = deps.write ?? writeUnitFile;
  if (unit.asleep !== true) {
    try {
      await deps.flush?.();
      const doc = deps.getDoc();
      if (doc) await write(doc, doc.units.find((u) => u.id === unitId) ?? unit);
    } catch (e) {
      return { ok: false, why: translate("mv.save_failed", { v0: messageOf(e) }) };
    }
  }
  let newRoot: string;
  try {
    newRoot = await (deps.move ?? projectsApi.move)(root, parent, name);
  } catch (e) {
    return { ok: false, why: cut(messageOf(e), 140) };
  }
  const current = deps.getDoc();
  if (!current) return { ok: true, root: newRoot };
  let doc = rewriteUnitRoot(current, unitId, root, newRoot);
  if (deps.renameFile) {
    const file = text(doc.units.find((u) => u.id === unitId)?.file);
    if (file !== "") {
      const renamed = await (deps.rename ?? projectsApi.renameFile)(file, lastPart(newRoot)).catch(() => null);
      if (renamed) doc = { ...doc, units: doc.units.map((u) => (u.id === unitId ? { ...u, file: renamed } : u)) };
    }
  }
  deps.persist(doc);
  const after = doc.units.find((u) => u.id === unitId);
  if (after && after.asleep !== true) await write(doc, after).catch(() => undefined);
  return { ok: true, root: newRoot };
}
