// The storage pages' rules: typed limits, the days a trashed page has left,
// the automatic preview memory, and folders tested against the storage root.
import { isPosixRoot } from "../../core/units/mediaHeal";
import { keyUnder, pathKey, normalizeLinkGb } from "../../files";
import { clampTo } from "../../core/widgets/NumberField";

export { normalizeLinkGb };

export const TRASH_DAYS = 30;
const DAY_MS = 86_400_000;

/** Whole days until the entry expires, a part of a day counting as a day, never below 0. */
export function trashDaysLeft(deletedAt: unknown, now: number): number {
  const at = typeof deletedAt === "string" ? Date.parse(deletedAt) : NaN;
  if (!Number.isFinite(at)) return TRASH_DAYS;
  return Math.max(0, Math.ceil((at + TRASH_DAYS * DAY_MS - now) / DAY_MS));
}

export const TRASH_KINDS = ["canvasPage", "editPage", "notePage", "review"] as const;
export type TrashKind = (typeof TRASH_KINDS)[number];

export const trashKindOf = (kind: unknown): TrashKind =>
  (TRASH_KINDS as readonly unknown[]).includes(kind) ? (kind as TrashKind) : "canvasPage";

export const CACHE_GB_DEFAULT = 8;
export const CACHE_GB_MAX = 2000;

/** The view-cache limit as typed; nonsense keeps the default. */
export function normalizeCacheGb(typed: string): number {
  const n = Number(typed.trim().replace(",", "."));
  if (typed.trim() === "" || !Number.isFinite(n)) return CACHE_GB_DEFAULT;
  return clampTo(n, 0, CACHE_GB_MAX);
}

export const ACTIVE_UNITS_DEFAULT = 3;

export function normalizeActiveUnits(typed: string): number {
  const n = Number(typed.trim());
  if (typed.trim() === "" || !Number.isFinite(n)) return ACTIVE_UNITS_DEFAULT;
  return clampTo(Math.round(n), 0, 64);
}

export const PREVIEW_MB_MAX = 65536;
export const PREVIEW_MB_STEP = 64;

/** The automatic preview memory: an eighth of the device memory (4 GB when unknown), 128 … 2048 MB. */
export function autoPreviewMb(deviceMemoryGb: unknown): number {
  const gb = typeof deviceMemoryGb === "number" && Number.isFinite(deviceMemoryGb) && deviceMemoryGb > 0 ? deviceMemoryGb : 4;
  return clampTo(Math.round((gb * 1024) / 8), 128, 2048);
}

/** A typed preview memory: empty is automatic (null), else a multiple of 64 within range. */
export function normalizePreviewMb(typed: string): number | null {
  if (typed.trim() === "") return null;
  const n = Number(typed.trim());
  if (!Number.isFinite(n)) return null;
  return clampTo(Math.round(n / PREVIEW_MB_STEP) * PREVIEW_MB_STEP, 0, PREVIEW_MB_MAX);
}

/** The path with "." and ".." steps resolved, in its own separator style. */
export function resolveDots(path: string): string {
  const posix = isPosixRoot(path);
  const parts = path.split(posix ? /\/+/ : /[\\/]+/);
  const head = parts.shift() ?? "";
  const out: string[] = [];
  for (const p of parts) {
    if (p === "" || p === ".") continue;
    if (p === "..") out.pop();
    else out.push(p);
  }
  const sep = posix ? "/" : "\\";
  return `${head}${sep}${out.join(sep)}`;
}

/** The folder is the root or lies below it, compared by whole path components. */
export function folderInside(folder: string, root: string | null): boolean {
  if (!root || folder.trim() === "") return false;
  return keyUnder(pathKey(resolveDots(folder)), pathKey(resolveDots(root)));
}

/** A path on a drive letter is handed to the opener with "\" separators. */
export const openerPath = (path: string): string => (/^[A-Za-z]:/.test(path) ? path.replace(/\//g, "\\") : path);
