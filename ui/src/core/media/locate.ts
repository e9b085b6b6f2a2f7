// Media rows that point at outside files which moved: finding which are
// missing, checking a file the user picks in place of one, and placing the
// other missing rows from the same old folder tree with one existence check.
// Under roots beginning with "/" names compare exactly; elsewhere without case.
import type { Rec } from "../model/types";
import type { FileFilter } from "../native/projects";
import { projfsApi } from "../native/projfs";
import { storageApi } from "../native/storage";
import { t } from "../texts";
import { applyHeal, isPosixRoot, sameName, type MediaPatch } from "../units/mediaHeal";
import { splitPath } from "../units/unitRule";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const SEP = /[\\/]/;

const baseName = (path: string): string => splitPath(path).name;

/** The ids of the rows whose outside file is missing; one existence check for the rest. */
export async function missingMedia(rows: readonly Rec[]): Promise<Set<string>> {
  const missing = new Set<string>();
  const ask: { id: string; path: string }[] = [];
  for (const row of rows) {
    const id = text(row.id);
    const path = text(row.extPath);
    if (id === "") continue;
    if (row.gone === true || row.copyErr === "missing") missing.add(id);
    else if (path !== "") ask.push({ id, path });
  }
  if (ask.length === 0) return missing;
  try {
    const found = await storageApi.pathsExist(ask.map((a) => a.path));
    ask.forEach((a, i) => {
      if (found[i] === false) missing.add(a.id);
    });
  } catch {
    // A failed check marks nothing as missing.
  }
  return missing;
}

export interface Replacement {
  ok: boolean;
  name: boolean;
  size: boolean;
}

export async function checkReplacement(row: Rec, path: string): Promise<Replacement> {
  const want = text(row.name) || baseName(text(row.extPath));
  const name = sameName(baseName(path), want, isPosixRoot(path));
  const size0 = typeof row.size === "number" ? row.size : 0;
  let size = true;
  if (size0 > 0) {
    const stamp = await projfsApi.stamp(path).catch(() => null);
    size = Number((stamp ?? "").split("-")[0] || 0) === size0;
  }
  return { ok: name && size, name, size };
}

export interface RelinkPlan {
  patch: MediaPatch;
  found: number;
  total: number;
}

/** The text of the path before its n-th separator. */
function headOf(path: string, parts: number): string {
  let seen = 0;
  for (let i = 0; i < path.length; i += 1) {
    if (path[i] === "/" || path[i] === "\\") {
      seen += 1;
      if (seen === parts) return path.slice(0, i);
    }
  }
  return path;
}

/** The old head and the new head of a move, by the longest common tail of the two paths. */
export function moveHeads(oldPath: string, newPath: string): { from: string; to: string; posix: boolean } | null {
  const posix = isPosixRoot(oldPath) && isPosixRoot(newPath);
  const a = oldPath.split(SEP);
  const b = newPath.split(SEP);
  let tail = 0;
  while (tail < a.length && tail < b.length && sameName(a[a.length - 1 - tail]!, b[b.length - 1 - tail]!, posix)) tail += 1;
  if (tail === 0 || tail >= a.length || tail >= b.length) return null;
  const from = headOf(oldPath, a.length - tail);
  const to = headOf(newPath, b.length - tail);
  if (from === "" || to === "") return null;
  return { from, to, posix };
}

function joinUnder(dir: string, name: string): string {
  const sep = dir.includes("\\") && !dir.startsWith("/") ? "\\" : "/";
  return dir.endsWith(sep) ? dir + name : `${dir}${sep}${name}`;
}

function movedPath(path: string, heads: { from: string; to: string; posix: boolean }): string | null {
  const sep = path[heads.from.length];
  if (sep !== "/" && sep !== "\\") return null;
  if (!sameName(path.slice(0, heads.from.length), heads.from, heads.posix)) return null;
  const out = heads.to.startsWith("/") && !heads.to.includes("\\") ? "/" : "\\";
  return heads.to + path.slice(heads.from.length).replace(/[\\/]/g, out);
}

/** Where the other rows went, given that `row` now lies at `newPath`. */
export async function relinkPlan(row: Rec, newPath: string, others: readonly Rec[]): Promise<RelinkPlan> {
  const heads = moveHeads(text(row.extPath), newPath);
  const newDir = splitPath(newPath).dir;
  const rows = others.filter((r) => text(r.id) !== "" && text(r.extPath) !== "");
  const candidates = rows.map((r) => {
    const old = text(r.extPath);
    const list: string[] = [];
    const moved = heads ? movedPath(old, heads) : null;
    if (moved !== null) list.push(moved);
    const near = joinUnder(newDir, baseName(old));
    if (!list.includes(near)) list.push(near);
    return list;
  });
  const patch: MediaPatch = {};
  const flat = candidates.flat();
  const exists = flat.length > 0 ? await storageApi.pathsExist(flat).catch(() => flat.map(() => false)) : [];
  let at = 0;
  const left: Rec[] = [];
  rows.forEach((r, i) => {
    const list = candidates[i]!;
    const hit = list.find((_, k) => exists[at + k] === true);
    at += list.length;
    if (hit !== undefined) patch[text(r.id)] = hit;
    else left.push(r);
  });
  if (left.length > 0) {
    const matches = await projfsApi.relinkFolder(left.map((r) => text(r.extPath)), newDir).catch(() => []);
    const byOld = new Map(matches.filter((m) => typeof m.new === "string" && m.new !== "").map((m) => [m.old, m.new!]));
    for (const r of left) {
      const next = byOld.get(text(r.extPath));
      if (next !== undefined) patch[text(r.id)] = next;
    }
  }
  return { patch, found: Object.keys(patch).length, total: others.length };
}

/** What locating needs of the window: the dialog, a confirmation, the document and a notice. */
export interface LocateHost {
  pickFile(title: string, filters: FileFilter[]): Promise<string | null>;
  confirm(message: string): Promise<boolean>;
  /** The media rows as they are now. */
  media(): readonly Rec[];
  /** Stores the new rows with an undo snapshot under the label. */
  commit(media: Rec[], label: string): Promise<void>;
  /** Makes the copies of the patched rows that have a copy target again. */
  recopy(ids: string[]): void;
  notify(message: string, kind: "ok" | "warn"): void;
}

export async function applyRelink(host: LocateHost, patch: MediaPatch, label: string): Promise<void> {
  const ids = Object.keys(patch);
  if (ids.length === 0) return;
  await host.commit(applyHeal(host.media(), patch), label);
  host.recopy(ids.filter((id) => host.media().some((r) => text(r.id) === id && text(r.copyTo) !== "")));
}

function filtersFor(name: string): FileFilter[] {
  const dot = name.lastIndexOf(".");
  const ext = dot > 0 ? name.slice(dot + 1) : "";
  const all = { name: t("locate.all_files"), extensions: ["*"] };
  if (ext === "" || ext.length > 5) return [all];
  const extensions = [...new Set([ext, ext.toLowerCase(), ext.toUpperCase()])];
  return [{ name: ext.toUpperCase(), extensions }, all];
}

/** Asks where a missing row's file is now and places the other missing rows with it. */
export async function locateFile(host: LocateHost, row: Rec, missingOthers: readonly Rec[]): Promise<boolean> {
  const oldName = text(row.name) || baseName(text(row.extPath));
  const path = await host.pickFile(t("locate.pick_title", { v0: oldName }), filtersFor(oldName));
  if (!path) return false;
  const missing = await missingMedia(missingOthers);
  const others = missingOthers.filter((r) => missing.has(text(r.id)) && text(r.id) !== text(row.id));
  const check = await checkReplacement(row, path);
  if (!check.ok) {
    const why = check.name ? t("locate.size_differs") : t("locate.name_differs", { v0: baseName(path), v1: oldName });
    if (!(await host.confirm(t("locate.not_same", { v0: why })))) return false;
  }
  const plan = others.length > 0 ? await relinkPlan(row, path, others) : { patch: {}, found: 0, total: 0 };
  const patch = { ...plan.patch, [text(row.id)]: path };
  const label = others.length > 0 ? t("locate.undo_n", { v0: plan.found + 1 }) : t("locate.undo_one", { v0: oldName });
  await applyRelink(host, patch, label);
  if (others.length > 0) {
    host.notify(t("locate.found_n", { v0: plan.found, v1: plan.total }), plan.found === plan.total ? "ok" : "warn");
  } else host.notify(t("locate.done_one", { v0: oldName }), "ok");
  return true;
}
