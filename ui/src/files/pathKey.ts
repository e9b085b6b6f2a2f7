// Paths as this machine compares them. Under a root beginning with "/" a path
// keeps "/" and its letter case; elsewhere (Windows roots) the separators fold
// to one "\" and the case is ignored.
import { isPosixRoot } from "../core/units/mediaHeal";

/** The comparison key of a path: one separator per run, no trailing one. */
export function pathKey(path: string): string {
  if (isPosixRoot(path)) {
    const key = path.replace(/\/+/g, "/").replace(/\/$/, "");
    return key === "" ? "/" : key;
  }
  return path.replace(/[\\/]+/g, "\\").replace(/\\$/, "").toLowerCase();
}

/** The key lies at or below the root's key. */
export function keyUnder(key: string, rootKey: string): boolean {
  if (key === rootKey) return true;
  const sep = rootKey.startsWith("/") ? "/" : "\\";
  const base = rootKey.endsWith(sep) ? rootKey : rootKey + sep;
  return key.startsWith(base);
}

/** A folder joined with a name, with the folder's own separator. */
export function joinPath(dir: string, name: string): string {
  const sep = isPosixRoot(dir) ? "/" : "\\";
  return dir.endsWith("/") || dir.endsWith("\\") ? dir + name : `${dir}${sep}${name}`;
}

/** The folder above a path, or "" at the top. */
export function parentPath(path: string): string {
  const trimmed = path.length > 1 ? path.replace(/[\\/]+$/, "") : path;
  const at = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (at < 0) return "";
  return at === 0 ? trimmed.slice(0, 1) : trimmed.slice(0, at);
}

/** A path's last part. */
export function lastPart(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  return trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\")) + 1);
}
