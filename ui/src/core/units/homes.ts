// The homes of task work units: each awake unit's work file is written when
// the unit changed since its last write, and the stored view of the
// document keeps such units asleep. The home state lives for the page: the
// first save after a load writes every awake unit once.
import { isRec, type KestrixDocument, type PageRecord, type Rec } from "../model/types";
import { workFileApi, type WorkEntries } from "../native/workFiles";
import { messageOf } from "../native/errors";
import { t } from "../texts";
import { unitEnv } from "./env";
import { backupWorkFile, portableOn, type ReadProgress } from "./files";
import { isAsleep, packUnit, unitFromEntries, unitPages, unitReviews } from "./pack";
import { homeFileOf } from "./unitRule";

export interface Signature {
  meta: string;
  tabs: unknown;
  pages: readonly PageRecord[];
  reviews: readonly Rec[];
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const signatures = new Map<string, Signature>();
const homeFailed = new Set<string>();
const homeIsNewer = new Set<string>();
// What the last write of a unit put in its file, until a read-back confirmed it.
const unverified = new Map<string, WorkEntries>();

export const hasRootAndFile = (unit: Rec): boolean => text(unit.root) !== "" && text(unit.file) !== "";
export const cut = (s: string, n: number): string => (s.length > n ? s.slice(0, n) : s);

export function signatureOf(doc: KestrixDocument, unit: Rec): Signature {
  const id = text(unit.id);
  const meta = [unit.name, JSON.stringify(unit.areas ?? null), unit.mediaMode, unit.root, unit.file].map((v) => text(v)).join("|");
  return { meta, tabs: unit.tabs, pages: unitPages(doc, id), reviews: unitReviews(doc, id) };
}

const sameList = (a: readonly unknown[], b: readonly unknown[]): boolean => a.length === b.length && a.every((v, i) => v === b[i]);

function sameSignature(a: Signature | undefined, b: Signature): boolean {
  return !!a && a.meta === b.meta && a.tabs === b.tabs && sameList(a.pages, b.pages) && sameList(a.reviews, b.reviews);
}

/** The unit is as its work file holds it. */
export const homeUnchanged = (doc: KestrixDocument, unit: Rec): boolean => sameSignature(signatures.get(text(unit.id)), signatureOf(doc, unit));

export function noteHomeFresh(doc: KestrixDocument, id: string): void {
  const unit = doc.units.find((u) => u.id === id);
  if (!unit) return;
  signatures.set(id, signatureOf(doc, unit));
  unverified.delete(id);
}

export function forgetHome(id: string): void {
  signatures.delete(id);
  homeFailed.delete(id);
  unverified.delete(id);
}

export const noteHomeNewer = (id: string): void => void homeIsNewer.add(id);
export const isHomeNewer = (id: string): boolean => homeIsNewer.has(id);
export const isHomeFailed = (id: string): boolean => homeFailed.has(id);
export const markHomeFailed = (id: string): void => void homeFailed.add(id);

/** Forgets every signature and mark; a new page load starts so. */
export function resetHomeState(): void {
  signatures.clear();
  homeFailed.clear();
  homeIsNewer.clear();
  unverified.clear();
}

/** Writes the unit's home; answers the entries written. */
export async function writeHome(doc: KestrixDocument, unit: Rec): Promise<WorkEntries> {
  const id = text(unit.id);
  if (homeIsNewer.has(id)) throw new Error(t("err.unit_newer"));
  if (unitEnv().readOnly()) throw new Error(t("err.home_readonly"));
  const entries = packUnit(doc, unit);
  const answer = await workFileApi.writeHome(text(unit.root), text(unit.file), entries, portableOn(doc.settings));
  signatures.set(id, signatureOf(doc, unit));
  homeFailed.delete(id);
  unverified.set(id, entries);
  void backupWorkFile(text(answer) || homeFileOf(unit), doc.settings);
  return entries;
}

export const readHome = (unit: Rec, progress: ReadProgress | null = null): Promise<WorkEntries> =>
  workFileApi.readHome(text(unit.root), text(unit.file), {
    bind: portableOn(),
    ...(progress ? { job: progress.job, onProgress: progress.onProgress } : {}),
  });

function sameEntries(a: WorkEntries, b: WorkEntries): boolean {
  const names = Object.keys(a);
  return isRec(b) && names.length === Object.keys(b).length && names.every((n) => b[n] === a[n]);
}

/** Writes the home and reads it back: what comes back must be exactly what went out. */
export async function writeHomeChecked(doc: KestrixDocument, unit: Rec): Promise<WorkEntries> {
  const id = text(unit.id);
  let written: WorkEntries;
  let back: WorkEntries;
  try {
    written = await writeHome(doc, unit);
    back = await readHome(unit);
  } catch (e) {
    homeFailed.add(id);
    throw e;
  }
  checkReadBack(id, written, back);
  return written;
}

function checkReadBack(id: string, written: WorkEntries, back: WorkEntries): void {
  if (!sameEntries(written, back)) {
    homeFailed.add(id);
    throw new Error(t("err.task_file_mismatch"));
  }
  unverified.delete(id);
}

/** A write the save made without reading it back is read back now; nothing to do when none is waiting. */
export async function verifyHome(unit: Rec): Promise<void> {
  const id = text(unit.id);
  const written = unverified.get(id);
  if (!written) return;
  let back: WorkEntries;
  try {
    back = await readHome(unit);
  } catch (e) {
    homeFailed.add(id);
    throw e;
  }
  checkReadBack(id, written, back);
}

/** The first step of every save: the homes of the awake units that changed. Answers the failed ids. */
export async function saveHomes(doc: KestrixDocument): Promise<string[]> {
  const failed: string[] = [];
  if (unitEnv().readOnly()) return failed;
  for (const unit of doc.units) {
    if (isAsleep(unit) || !hasRootAndFile(unit) || homeUnchanged(doc, unit)) continue;
    const id = text(unit.id);
    try {
      await writeHome(doc, unit);
    } catch (e) {
      homeFailed.add(id);
      failed.push(id);
      console.warn("task file not written", id, messageOf(e));
    }
  }
  return failed;
}

/** The document as kestrix.json keeps it: units with a home asleep, unless their last write failed. */
export function diskView(doc: KestrixDocument): KestrixDocument {
  if (doc.units.length === 0) return doc;
  const stored = new Set<string>();
  const units = doc.units.map((u) => {
    if (!hasRootAndFile(u)) return u;
    if (!isAsleep(u) && homeFailed.has(text(u.id))) return u;
    stored.add(text(u.id));
    return isAsleep(u) && Array.isArray(u.tabs) && u.tabs.length === 0 ? u : { ...u, tabs: [], asleep: true };
  });
  if (stored.size === 0) return doc;
  return {
    ...doc,
    units,
    pages: doc.pages.filter((p) => !(p.ownerKind === "unit" && stored.has(text(p.ownerId)))),
    reviews: doc.reviews.filter((r) => !stored.has(text(r.unitId))),
  };
}

export interface SleepingHome {
  unit: Rec;
  entries: WorkEntries;
}

/** The work files of every sleeping unit with a home; a newer one is returned and marked. */
export async function readSleepingHomes(doc: KestrixDocument): Promise<{ homes: SleepingHome[]; failed: { unit: Rec; why: string }[] }> {
  const homes: SleepingHome[] = [];
  const failed: { unit: Rec; why: string }[] = [];
  await Promise.all(
    doc.units
      .filter((u) => isAsleep(u) && hasRootAndFile(u))
      .map(async (unit) => {
        try {
          const entries = await readHome(unit);
          if (isNewerEntries(entries)) homeIsNewer.add(text(unit.id));
          homes.push({ unit, entries });
        } catch (e) {
          failed.push({ unit, why: cut(messageOf(e), 160) });
        }
      }),
  );
  const order = (u: Rec) => doc.units.indexOf(u);
  homes.sort((a, b) => order(a.unit) - order(b.unit));
  failed.sort((a, b) => order(a.unit) - order(b.unit));
  return { homes, failed };
}

function isNewerEntries(entries: WorkEntries): boolean {
  try {
    const m: unknown = JSON.parse(entries["manifest.json"] ?? "null");
    return isRec(m) && typeof m.v === "number" && m.v > 2;
  } catch {
    return false;
  }
}

/** The unit replaced by the one read from its file, its pages and reviews by the file's. */
export function wakePatch(doc: KestrixDocument, payload: ReturnType<typeof unitFromEntries>): KestrixDocument {
  const id = text(payload.unit.id);
  const stored = doc.units.find((u) => u.id === id);
  if (!stored) return doc;
  const unit: Rec = { ...payload.unit, asleep: false };
  for (const key of ["root", "file", "saveVersion", "projectId"]) if (stored[key] !== undefined && stored[key] !== null) unit[key] = stored[key];
  // A file without items.json keeps the project items the document has.
  if (payload.unit.itemsV !== 1) {
    for (const key of ["items", "bins", "placed", "itemsV", "layout"]) if (stored[key] !== undefined) unit[key] = stored[key];
  }
  return {
    ...doc,
    units: doc.units.map((u) => (u.id === id ? unit : u)),
    pages: [...doc.pages.filter((p) => !(p.ownerKind === "unit" && p.ownerId === id)), ...payload.pages],
    reviews: [...doc.reviews.filter((r) => r.unitId !== id), ...payload.reviews],
  };
}

/** Each home woken into the document, newer ones marked. */
export function withHomes(doc: KestrixDocument, homes: readonly SleepingHome[]): KestrixDocument {
  let out = doc;
  for (const home of homes) {
    if (isNewerEntries(home.entries)) homeIsNewer.add(text(home.unit.id));
    out = wakePatch(out, unitFromEntries(home.entries, text(home.unit.file), "same"));
  }
  return out;
}

const LOCAL_MEDIA = /local-media:\/\/([A-Za-z0-9_.-]+)/g;
const PROXY_KEYS = ["proxy", "aproxy", "_proxies"];

function scanRefs(value: unknown, media: Set<string>, proxies: Set<string>, depth: number, inClip: boolean): void {
  if (depth > 40) return;
  if (typeof value === "string") {
    for (const m of value.matchAll(LOCAL_MEDIA)) media.add(m[1]!);
    if (value.startsWith("{") || value.startsWith("[")) {
      try {
        scanRefs(JSON.parse(value), media, proxies, depth + 1, inClip);
      } catch {
        // plain text
      }
    }
    return;
  }
  if (Array.isArray(value)) {
    for (const v of value) scanRefs(v, media, proxies, depth + 1, inClip);
    return;
  }
  if (!isRec(value)) return;
  for (const [key, v] of Object.entries(value)) {
    if (inClip && PROXY_KEYS.includes(key)) {
      if (typeof v === "string" && v !== "") proxies.add(v);
      else if (Array.isArray(v)) for (const p of v) if (typeof p === "string") proxies.add(p);
      else if (isRec(v)) for (const p of Object.values(v)) if (typeof p === "string") proxies.add(p);
    }
    scanRefs(v, media, proxies, depth + 1, inClip || key === "source" || key === "src" || key === "clips");
  }
}

/** The media ids and proxy files used anywhere, sleeping homes included; null when a home cannot be read. */
export async function liveRefsWithHomes(doc: KestrixDocument): Promise<{ media: Set<string>; proxies: Set<string> } | null> {
  const { homes, failed } = await readSleepingHomes(doc);
  if (failed.length > 0) return null;
  const media = new Set<string>();
  const proxies = new Set<string>();
  const editTabs = doc.units.flatMap((u) => (Array.isArray(u.tabs) ? u.tabs.filter((x) => isRec(x) && x.type === "edit") : []));
  scanRefs({ ...doc, units: doc.units }, media, proxies, 0, false);
  scanRefs(editTabs, media, proxies, 0, true);
  for (const home of homes) {
    scanRefs(home.entries, media, proxies, 0, false);
    scanRefs(home.entries["areas/edit.json"] ?? "[]", media, proxies, 0, true);
  }
  return { media, proxies };
}

/**
 * A daily snapshot restored without losing the units made since: the current
 * units (taking the snapshot's project where it names another), then the
 * snapshot's units the document lacks (asleep when they have a home).
 */
export function restoreKeepingUnits(backupDoc: KestrixDocument, currentDoc: KestrixDocument): KestrixDocument {
  const backupById = new Map(backupDoc.units.map((u) => [u.id, u]));
  const currentIds = new Set(currentDoc.units.map((u) => u.id));
  const units = [
    ...currentDoc.units.map((u) => {
      const b = backupById.get(u.id);
      return b && b.projectId !== undefined && b.projectId !== u.projectId ? { ...u, projectId: b.projectId } : u;
    }),
    ...backupDoc.units.filter((u) => !currentIds.has(u.id)).map((u) => (hasRootAndFile(u) ? { ...u, tabs: [], asleep: true } : u)),
  ];
  const isUnitPage = (p: PageRecord) => p.ownerKind === "unit";
  return {
    ...backupDoc,
    units,
    pages: [...backupDoc.pages.filter((p) => !isUnitPage(p)), ...currentDoc.pages.filter(isUnitPage)],
    reviews: [...backupDoc.reviews.filter((r) => text(r.unitId) === ""), ...currentDoc.reviews.filter((r) => text(r.unitId) !== "")],
  };
}
