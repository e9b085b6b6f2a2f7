// The disk explorer's rules apart from its drawing: which places it offers,
// how a listing is shown, which change events list it again, and the name of
// a new folder.
import type { ProjfsEntry } from "../core/native/projfs";
import { isRec, type Rec } from "../core/model/types";
import { keyUnder, lastPart, pathKey } from "./pathKey";

export interface Place {
  id: string;
  /** A dictionary key, or the drive's own path for a drive. */
  label: string;
  path: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The places in their fixed order; one without a known path is left out. */
export function explorerPlaces(root: string | null, places: unknown): Place[] {
  const p = isRec(places) ? places : {};
  const named: Place[] = [
    { id: "project", label: "fx.place.project", path: text(root) },
    { id: "storage", label: "fx.place.storage", path: text(p.storage) },
    { id: "desktop", label: "fx.place.desktop", path: text(p.desktop) },
    { id: "downloads", label: "fx.place.downloads", path: text(p.downloads) },
  ];
  const drives = (Array.isArray(p.drives) ? p.drives : []).map(text).map((d) => ({ id: `drive:${d}`, label: d, path: d }));
  return [...named, ...drives].filter((x) => x.path !== "");
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Dot-names hidden; folders first, then files, each by name in the locale's order. */
export function shownEntries(entries: readonly ProjfsEntry[]): ProjfsEntry[] {
  return entries
    .filter((e) => !e.name.startsWith("."))
    .sort((a, b) => (a.dir === b.dir ? collator.compare(a.name, b.name) : a.dir ? -1 : 1));
}

/** "Новая папка", else the first "Новая папка N" from 2 that no listed name takes, ignoring case. */
export function nextFolderName(base: string, names: readonly string[]): string {
  const taken = new Set(names.map((n) => n.toLowerCase()));
  if (!taken.has(base.toLowerCase())) return base;
  for (let n = 2; ; n += 1) {
    const name = `${base} ${n}`;
    if (!taken.has(name.toLowerCase())) return name;
  }
}

/** A "projfs-changed" batch lists the project place again: no list, an empty one, or a path inside it. */
export function changeRelists(placeId: string, placePath: string, payload: readonly string[] | null): boolean {
  if (placeId !== "project") return false;
  if (payload === null || payload.length === 0) return true;
  const key = pathKey(placePath);
  return payload.some((p) => keyUnder(pathKey(p), key));
}

/** The place whose path is the longest prefix of the path, by key. */
export function placeFor(places: readonly Place[], path: string): Place | null {
  const key = pathKey(path);
  let best: Place | null = null;
  for (const place of places) {
    const k = pathKey(place.path);
    if (keyUnder(key, k) && (!best || k.length > pathKey(best.path).length)) best = place;
  }
  return best;
}

/** The folders between a place and a path (the place itself left out, the path's own folder included). */
export function foldersBetween(placePath: string, path: string): string[] {
  const sepAt = (s: string) => Math.max(s.lastIndexOf("/"), s.lastIndexOf("\\"));
  const out: string[] = [];
  const base = pathKey(placePath);
  let cur = path.replace(/[\\/]+$/, "");
  for (;;) {
    const at = sepAt(cur);
    if (at <= 0) break;
    cur = cur.slice(0, at);
    if (pathKey(cur) === base || !keyUnder(pathKey(cur), base)) break;
    out.unshift(cur);
  }
  return out;
}

/** A listed folder: its shown entries, or "error" when it could not be read. */
export type Listing = ProjfsEntry[] | "error";

/** One drawn line of the explorer: an entry at its depth, or a folder's "not readable" note. */
export type ExplorerLine = { entry: ProjfsEntry; depth: number; parent: string } | { unreadable: string; depth: number };

/** The lines of a place in drawing order: every expanded folder's listing under its row. */
export function explorerLines(listings: ReadonlyMap<string, Listing>, open: ReadonlySet<string>, placePath: string): ExplorerLine[] {
  const out: ExplorerLine[] = [];
  // Iterative, so a deep chain of opened folders cannot overflow the stack.
  const stack: { dir: string; depth: number; at: number }[] = [{ dir: placePath, depth: 0, at: 0 }];
  const seen = new Set<string>([placePath]);
  while (stack.length > 0) {
    const top = stack[stack.length - 1]!;
    const listed = listings.get(top.dir);
    if (listed === undefined) {
      stack.pop();
      continue;
    }
    if (listed === "error") {
      if (top.at === 0) out.push({ unreadable: top.dir, depth: top.depth });
      stack.pop();
      continue;
    }
    if (top.at >= listed.length) {
      stack.pop();
      continue;
    }
    const entry = listed[top.at]!;
    top.at += 1;
    out.push({ entry, depth: top.depth, parent: top.dir });
    if (entry.dir && open.has(entry.path) && !seen.has(entry.path)) {
      seen.add(entry.path);
      stack.push({ dir: entry.path, depth: top.depth + 1, at: 0 });
    }
  }
  return out;
}

/** "{v0} МБ" with one decimal above 1 MiB, else "{v0} КБ". */
export function sizeParams(bytes: number): { key: string; v0: string } {
  if (bytes > 1024 * 1024) return { key: "fx.size_mb", v0: (bytes / (1024 * 1024)).toFixed(1) };
  return { key: "fx.size_kb", v0: String(Math.max(0, Math.round(bytes / 1024))) };
}

/** A failure text cut to its first 80 characters. */
export const cut80 = (why: string): string => (why.length > 80 ? why.slice(0, 80) : why);

export const DISK_PATH_TYPE = "application/x-qnm-disk-path";

/** The row the file preview shows for a disk path: the task's own media row of that file, else a bare row of the path. */
export function previewRow(path: string, media: readonly unknown[], unitId: string): Rec {
  const key = pathKey(path);
  const own = media.find((r): r is Rec => isRec(r) && r.homeId === unitId && text(r.extPath) !== "" && pathKey(text(r.extPath)) === key);
  return own ?? { id: "", name: lastPart(path), extPath: path };
}
