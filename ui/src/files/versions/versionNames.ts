// Names of saved versions: the default next name, the file names they are
// written under, the saves folder of a work and the versions listed in it.
import type { Rec } from "../../core/model/types";
import { projfsApi } from "../../core/native/projfs";
import { t, translate } from "../../core/texts";
import { joinPath, lastPart } from "../pathKey";

export interface VersionFile {
  path: string;
  name: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const key = (s: string): string => s.trim().toLowerCase();

/** A name with the characters no file system takes made "_"; the same on every system. */
export const cleanVersionPart = (s: string): string => s.replace(/[\\/:*?<>|"]/g, "_");

/** The version's name from a file name: its work's name and " — " taken off (any case). */
export function versionNameOf(fileStem: string, workName: string): string {
  const prefix = `${workName} — `;
  return workName !== "" && fileStem.toLowerCase().startsWith(prefix.toLowerCase()) ? fileStem.slice(prefix.length) : fileStem;
}

/**
 * "Версия N" from the number of distinct names plus one upward, the first one not taken;
 * the names are given with their work's prefix or without it, the current version added.
 */
export function nextVersionName(names: readonly string[], workName = "", current: string | null = null): string {
  const taken = new Set(names.map((n) => key(versionNameOf(n.trim(), workName))));
  if (current !== null && current.trim() !== "") taken.add(key(current));
  taken.delete("");
  for (let n = taken.size + 1; ; n += 1) {
    const name = translate("review.version_n", { v0: n });
    if (!taken.has(key(name))) return name;
  }
}

/** "{work} — {version}.{ext}"; an empty part becomes its default word. */
export function versionFileName(work: string, version: string, ext: "qnproj" | "qnd"): string {
  const unit = ext === "qnd";
  const part = (s: string, empty: string) => {
    const cleaned = unit ? cleanVersionPart(s).trim() : cleanVersionPart(s);
    return cleaned === "" ? empty : cleaned;
  };
  return `${part(work, unit ? t("common.version") : t("view.project"))} — ${part(version, t("common.version"))}.${ext}`;
}

/** The saves folder of a work's folder, joined the way that folder's system joins. */
export const savesPath = (root: string): string => joinPath(root.length > 1 ? root.replace(/[\\/]+$/, "") : root, t("proj.folder.saves"));

const PROJECT_EXT = /\.qnproj$/i;
const UNIT_EXT = /\.(qnd|qnproject)$/i;

async function listWith(dir: string, ext: RegExp): Promise<VersionFile[]> {
  try {
    const entries = await projfsApi.scan(savesPath(dir));
    return entries
      .filter((e) => !e.dir && ext.test(lastPart(e.path)))
      .map((e) => ({ path: e.path, name: lastPart(e.path).replace(ext, "") }));
  } catch {
    return [];
  }
}

/** The project files in a work's saves folder; a failed listing gives none. */
export const listVersions = (root: string): Promise<VersionFile[]> => listWith(root, PROJECT_EXT);

/** The unit's saved work files in its saves folder. */
export const listUnitVersions = (root: string): Promise<VersionFile[]> => listWith(root, UNIT_EXT);

/** The current version of an object or unit, when it has one. */
export function currentVersion(owner: Rec | null | undefined): VersionFile | null {
  const v = owner?.saveVersion;
  if (typeof v !== "object" || v === null) return null;
  const r = v as Rec;
  return text(r.name) !== "" || text(r.path) !== "" ? { name: text(r.name), path: text(r.path) } : null;
}
