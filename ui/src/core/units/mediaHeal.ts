// Media path repair: a task folder moved or copied elsewhere leaves its media
// rows and review versions pointing at the old place while the files lie at
// the same relative place under the new folder. Paths relative to a task
// folder are stored with "/", which every system reads; older work files
// hold "\", so both separate when a path is joined. Under a root beginning
// with "/" they join with "/" and compare exactly, elsewhere they join with
// "\" and compare without letter case.
import { isRec, type KestrixDocument, type Rec } from "../model/types";
import { storageApi } from "../native/storage";

export type MediaPatch = Record<string, string>;
export type ReviewPatch = Record<string, string>;
export interface UnitHeal {
  media: MediaPatch;
  reviews: ReviewPatch;
}
export type PathsExist = (paths: string[]) => Promise<boolean[]>;

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const defaultExists: PathsExist = (paths) => storageApi.pathsExist(paths);
const trimSeparators = (s: string): string => s.replace(/[\\/]+$/, "");

/** A root that belongs to a POSIX file system: it begins with "/" and holds no "\". */
export function isPosixRoot(root: string | null | undefined): boolean {
  const r = text(root);
  return r.startsWith("/") && !r.includes("\\");
}

/** Two path pieces are the same name: exactly under a POSIX root, without letter case elsewhere. */
export function sameName(a: string, b: string, posix: boolean): boolean {
  return posix ? a === b : a.toLowerCase() === b.toLowerCase();
}

/** A drive letter with ":" and a separator, "\\", or "/". */
export function isAbsolutePath(path: string): boolean {
  return /^[a-z]:[\\/]/i.test(path) || path.startsWith("\\\\") || path.startsWith("/");
}

/** The path below the root, with "/" separators, or null when it does not lie below it. */
export function relTo(root: string | null | undefined, path: string | null | undefined): string | null {
  const r = text(root);
  const p = text(path);
  if (r === "" || p === "") return null;
  const r0 = trimSeparators(r);
  if (p.length <= r0.length + 1) return null;
  if (!sameName(p.slice(0, r0.length), r0, isPosixRoot(r))) return null;
  const sep = p[r0.length];
  if (sep !== "\\" && sep !== "/") return null;
  return p.slice(r0.length + 1).replace(/\\/g, "/");
}

/** The root joined with a relative path: "/" under a POSIX root, "\" elsewhere. */
export function joinRel(root: string, rel: string): string {
  if (isPosixRoot(root)) return `${root.replace(/\/+$/, "")}/${rel.replace(/\\/g, "/")}`;
  return `${trimSeparators(root)}\\${rel.replace(/\//g, "\\")}`;
}

/** How a work file records a file: relative when it lies under the root, else by its path. */
export function mediaRef(root: string | null | undefined, path: string | null | undefined): { path: string | null; rel: string | null } {
  const p = text(path);
  if (p === "") return { path: null, rel: null };
  const rel = relTo(root, p);
  return rel === null ? { path: p, rel: null } : { path: null, rel };
}

/** The part of an old path after the folder that carries the root's name (the one nearest the file). */
export function relGuess(path: string | null | undefined, root: string | null | undefined): string | null {
  const p = text(path);
  const name = trimSeparators(text(root)).split(/[\\/]/).pop() ?? "";
  if (name === "" || p === "") return null;
  const posix = isPosixRoot(root);
  const pieces = p.split(/[\\/]/);
  for (let i = pieces.length - 2; i >= 0; i -= 1) {
    if (sameName(pieces[i]!, name, posix)) {
      const rest = pieces.slice(i + 1).join("/");
      return rest === "" ? null : rest;
    }
  }
  return null;
}

interface Check {
  now: string;
  next: string[];
}

// One question for every distinct path; null when the command fails.
async function existing(checks: readonly Check[], exists: PathsExist): Promise<Set<string> | null> {
  const paths = [...new Set(checks.flatMap((c) => [c.now, ...c.next]))];
  try {
    const answer = await exists(paths);
    return new Set(paths.filter((_, i) => Array.isArray(answer) && answer[i] === true));
  } catch {
    return null;
  }
}

/** Each check whose path is gone takes its first existing candidate. */
async function resolveChecks(checks: ReadonlyMap<string, Check>, exists: PathsExist): Promise<Record<string, string>> {
  const patch: Record<string, string> = {};
  if (checks.size === 0) return patch;
  const found = await existing([...checks.values()], exists);
  if (!found) return patch;
  for (const [key, check] of checks) {
    if (found.has(check.now)) continue;
    const next = check.next.find((c) => found.has(c));
    if (next !== undefined) patch[key] = next;
  }
  return patch;
}

export interface HealedMedia {
  media: Rec[];
  healed: string[];
  patch: MediaPatch;
}

/** Repairs the paths of the rows that belong to the unit: its own rows first, then a guess under the root. */
export async function healMedia(
  rows: readonly Rec[],
  unitRows: readonly Rec[] = [],
  root: string | null = null,
  unitId: string | null = null,
  exists: PathsExist = defaultExists,
): Promise<HealedMedia> {
  const ofUnit = new Map<string, Rec>();
  for (const r of unitRows) if (isRec(r) && text(r.id) !== "") ofUnit.set(text(r.id), r);
  const checks = new Map<string, Check>();
  for (const row of rows) {
    const id = text(row.id);
    const now = text(row.extPath);
    if (id === "" || now === "") continue;
    const own = ofUnit.get(id);
    if (!own && !(unitId !== null && (row.homeId === unitId || row.projectId === unitId))) continue;
    const next: string[] = [];
    const ownPath = text(own?.extPath);
    if (ownPath !== "" && ownPath !== now) next.push(ownPath);
    const rel = root ? relGuess(now, root) : null;
    if (root && rel !== null) {
      const guess = joinRel(root, rel);
      if (guess !== now && !next.includes(guess)) next.push(guess);
    }
    if (next.length > 0) checks.set(id, { now, next });
  }
  const patch = await resolveChecks(checks, exists);
  const healed = Object.keys(patch);
  if (healed.length === 0) return { media: [...rows], healed: [], patch: {} };
  return { media: applyHeal(rows, patch), healed, patch };
}

/** The patched rows lose their missing marks; a copy failure other than "missing" stays. */
export function applyHeal(rows: readonly Rec[], patch: MediaPatch): Rec[] {
  if (Object.keys(patch).length === 0) return [...rows];
  return rows.map((row) => {
    const next = patch[text(row.id)];
    if (next === undefined) return row;
    const { gone: _gone, goneAt: _goneAt, copyErr, ...rest } = row;
    return copyErr !== undefined && copyErr !== "missing" ? { ...rest, copyErr, extPath: next } : { ...rest, extPath: next };
  });
}

const versionsOf = (session: Rec): Rec[] => (Array.isArray(session.versions) ? session.versions.filter(isRec) : []);
const ofUnitOrAll = (session: Rec, unitId: string | null): boolean => unitId === null || session.unitId === unitId;

/** Repairs the absolute sources of the review versions by a guess under the root. */
export async function healReviews(
  reviews: readonly Rec[],
  root: string | null,
  unitId: string | null,
  exists: PathsExist = defaultExists,
): Promise<{ patch: ReviewPatch }> {
  const checks = new Map<string, Check>();
  if (root) {
    for (const session of reviews) {
      if (!ofUnitOrAll(session, unitId)) continue;
      for (const version of versionsOf(session)) {
        const src = text(version.src);
        if (src === "" || !isAbsolutePath(src) || checks.has(src)) continue;
        const rel = relGuess(src, root);
        if (rel === null) continue;
        const next = joinRel(root, rel);
        if (next !== src) checks.set(src, { now: src, next: [next] });
      }
    }
  }
  return { patch: await resolveChecks(checks, exists) };
}

/** The versions whose source is patched get the new one; untouched sessions stay the same objects. */
export function applyReviewHeal(reviews: readonly Rec[], patch: ReviewPatch, unitId: string | null): Rec[] {
  if (Object.keys(patch).length === 0) return [...reviews];
  return reviews.map((session) => {
    if (!ofUnitOrAll(session, unitId) || !Array.isArray(session.versions)) return session;
    let changed = false;
    const versions = session.versions.map((v: unknown) => {
      if (!isRec(v)) return v;
      const next = patch[text(v.src)];
      if (next === undefined) return v;
      changed = true;
      return { ...v, src: next };
    });
    return changed ? { ...session, versions } : session;
  });
}

export interface UnitContent {
  media?: Rec[] | null;
  reviews?: Rec[] | null;
}

/** Both repairs of a unit, asked at the same time. */
export async function healUnit(
  doc: KestrixDocument,
  content: UnitContent | null,
  root: string | null,
  unitId: string | null,
  exists: PathsExist = defaultExists,
): Promise<UnitHeal> {
  const [media, reviews] = await Promise.all([
    healMedia(doc.media, content?.media ?? [], root, unitId, exists),
    healReviews([...doc.reviews, ...(content?.reviews ?? [])], root, unitId, exists),
  ]);
  return { media: media.patch, reviews: reviews.patch };
}

export function applyUnitHeal(doc: KestrixDocument, heal: UnitHeal | null, unitId: string | null): KestrixDocument {
  if (!heal || (Object.keys(heal.media).length === 0 && Object.keys(heal.reviews).length === 0)) return doc;
  return { ...doc, media: applyHeal(doc.media, heal.media), reviews: applyReviewHeal(doc.reviews, heal.reviews, unitId) };
}
