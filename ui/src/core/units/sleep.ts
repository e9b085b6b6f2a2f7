// Sleep and wake of task work units: at most a set number stay awake; the
// others are written to their work files, checked, and dropped from memory
// until their tab is opened again.
import type { KestrixDocument, Rec } from "../model/types";
import { messageOf } from "../native/errors";
import { t } from "../texts";
import { loadUnitFile, readEntriesFor } from "./files";
import { cut, forgetHome, hasRootAndFile, homeUnchanged, noteHomeFresh, verifyHome, wakePatch, writeHomeChecked } from "./homes";
import { applyUnitHeal, healUnit } from "./mediaHeal";
import { isAsleep, refuseNewerUnit, unitFromEntries, unitPages, unitReviews } from "./pack";
import { maxActiveUnits } from "./unitRule";
import { currentWake, endWakeProgress, setWakeStage, startWakeProgress } from "./wakeProgress";

export interface UnitResult {
  ok: boolean;
  why?: string;
  unchanged?: boolean;
  skipped?: boolean;
}

export interface UnitOps {
  getDoc: () => KestrixDocument | null;
  persist: (doc: KestrixDocument) => void;
  /** Writes the store's pending changes; its failure is ignored here. */
  flush?: () => Promise<void>;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const fail = (why: string): UnitResult => ({ ok: false, why: cut(why, 120) });
const findUnit = (doc: KestrixDocument | null, id: string): Rec | undefined => doc?.units.find((u) => u.id === id);

// ---- Recently used --------------------------------------------------------

let recent: string[] = [];

/** Least recently used first. */
export const recentlyUsed = (): readonly string[] => recent;
export function touchUnit(id: string): void {
  recent = [...recent.filter((x) => x !== id), id];
}
export function forgetUnit(id: string): void {
  recent = recent.filter((x) => x !== id);
}
export function resetRecentlyUsed(): void {
  recent = [];
}

// ---- Preview caches (the media engine fills these in) ---------------------

type OwnerHook = (id: string | null) => void;
let activeOwnerHook: OwnerHook = () => undefined;
let dropOwnerHook: (id: string) => void = () => undefined;

export function setPreviewCacheHooks(hooks: { setActiveOwner?: OwnerHook; dropOwner?: (id: string) => void }): void {
  if (hooks.setActiveOwner) activeOwnerHook = hooks.setActiveOwner;
  if (hooks.dropOwner) dropOwnerHook = hooks.dropOwner;
}
export const setActiveCacheOwner = (id: string | null): void => activeOwnerHook(id);
export const dropPreviewOwner = (id: string): void => dropOwnerHook(id);

// ---- The eviction rule ----------------------------------------------------

/** The unit of the active docs tab, or null. */
export function activeUnitId(doc: KestrixDocument): string | null {
  const docs = doc.workspaces.docs;
  const tab = docs.tabs.find((x) => x.id === docs.activeTabId);
  return tab && tab.kind === "unit" ? tab.objectId : null;
}

/** How many units must go to sleep to make room for the active one. */
export function overLimit(units: readonly Rec[], settings: unknown, activeId: string | null): number {
  const limit = maxActiveUnits(settings);
  if (limit === 0) return 0;
  const awake = units.filter((u) => !isAsleep(u));
  const activeAsleep = activeId !== null && !awake.some((u) => u.id === activeId);
  return Math.max(0, awake.length + (activeAsleep ? 1 : 0) - limit);
}

/** The awake units but the kept one: never used first, in list order, then least recently used first. */
export function evictionOrder(units: readonly Rec[], keptId: string | null): Rec[] {
  const awake = units.filter((u) => !isAsleep(u) && u.id !== keptId);
  const used = (u: Rec) => recent.indexOf(text(u.id));
  return [...awake.filter((u) => used(u) < 0), ...awake.filter((u) => used(u) >= 0).sort((a, b) => used(a) - used(b))];
}

// ---- Patches --------------------------------------------------------------

/** The unit asleep: no tabs, its pages and reviews out of memory. */
export function sleepPatch(doc: KestrixDocument, id: string): KestrixDocument {
  return {
    ...doc,
    units: doc.units.map((u) => (u.id === id ? { ...u, asleep: true, tabs: [] } : u)),
    pages: doc.pages.filter((p) => !(p.ownerKind === "unit" && p.ownerId === id)),
    reviews: doc.reviews.filter((r) => r.unitId !== id),
  };
}

export const unitPayload = (doc: KestrixDocument, id: string) => ({ pages: unitPages(doc, id), reviews: unitReviews(doc, id) });

// ---- Sleep ----------------------------------------------------------------

/** Writes the unit's home unless it is as its file holds it; the write is read back and compared. */
export async function flushUnitToDisk(id: string, ops: Pick<UnitOps, "getDoc" | "flush">): Promise<UnitResult> {
  const before = findUnit(ops.getDoc(), id);
  if (!before) return fail(t("err.task_gone"));
  if (!hasRootAndFile(before)) return fail(t("err.task_no_file"));
  try {
    await ops.flush?.();
  } catch {
    // the home is written below in any case
  }
  const doc = ops.getDoc();
  const unit = findUnit(doc, id);
  if (!doc || !unit) return fail(t("err.task_gone"));
  try {
    // The save may have written the file just now: that write is read back before the unit may sleep.
    if (homeUnchanged(doc, unit)) {
      await verifyHome(unit);
      return { ok: true, unchanged: true };
    }
    await writeHomeChecked(doc, unit);
    return { ok: true };
  } catch (e) {
    return fail(messageOf(e));
  }
}

export async function sleepUnit(id: string, ops: UnitOps): Promise<UnitResult> {
  const unit = findUnit(ops.getDoc(), id);
  if (!unit) return fail(t("err.task_gone"));
  if (isAsleep(unit)) return { ok: true };
  let flushed = await flushUnitToDisk(id, ops);
  if (!flushed.ok) return flushed;
  let doc = ops.getDoc();
  let now = findUnit(doc, id);
  // An edit that arrived during the write goes into the file before the unit leaves memory.
  if (doc && now && !isAsleep(now) && !homeUnchanged(doc, now)) {
    flushed = await flushUnitToDisk(id, { getDoc: ops.getDoc });
    if (!flushed.ok) return flushed;
    doc = ops.getDoc();
    now = findUnit(doc, id);
  }
  if (!doc || !now || isAsleep(now)) return { ok: true };
  if (activeUnitId(doc) === id) return { ok: true, skipped: true };
  ops.persist(sleepPatch(doc, id));
  dropPreviewOwner(id);
  forgetUnit(id);
  forgetHome(id);
  return { ok: true };
}

// ---- Wake -----------------------------------------------------------------

export async function wakeUnit(id: string, ops: Pick<UnitOps, "getDoc" | "persist">): Promise<UnitResult> {
  const unit = findUnit(ops.getDoc(), id);
  if (!unit) return fail(t("err.task_gone"));
  touchUnit(id);
  if (!isAsleep(unit)) return { ok: true };
  const file = text(unit.file);
  if (file === "") return fail(t("err.task_no_file"));
  const job = `wake:${id}:${Date.now().toString(36)}`;
  const own = currentWake()?.id !== id;
  if (own) startWakeProgress(id, text(unit.name) || t("kind.task_title"));
  setWakeStage("read");
  try {
    const entries = await readEntriesFor(file, {
      job,
      onProgress: (done, total) => setWakeStage("read", total > 0 ? done / total : 0),
    });
    refuseNewerUnit(entries);
    setWakeStage("parse");
    const payload = unitFromEntries(entries, file, "same");
    setWakeStage("apply");
    const doc = ops.getDoc();
    const stored = findUnit(doc, id);
    if (!doc || !stored) throw new Error(t("err.task_gone"));
    if (!isAsleep(stored)) return { ok: true };
    const heal = await healUnit(doc, payload, text(stored.root) || text(payload.unit.root), id);
    // The document may have changed during the repair: the wake goes onto the newest one.
    const latest = ops.getDoc() ?? doc;
    const now = findUnit(latest, id);
    if (!now) throw new Error(t("err.task_gone"));
    if (!isAsleep(now)) return { ok: true };
    const woken = applyUnitHeal(wakePatch(latest, payload), heal, id);
    noteHomeFresh(woken, id);
    ops.persist(woken);
    setWakeStage("draw");
    if (own) endWakeProgress();
    return { ok: true };
  } catch (e) {
    endWakeProgress();
    return fail(messageOf(e));
  }
}

/** At load: the unit of the active tab is read from its file before the document is shown. */
export async function wakeActiveInto(doc: KestrixDocument): Promise<KestrixDocument> {
  const id = activeUnitId(doc);
  const unit = id ? findUnit(doc, id) : undefined;
  if (!id || !unit || !isAsleep(unit) || text(unit.file) === "") return doc;
  try {
    const payload = await loadUnitFile(text(unit.file), "same");
    if (payload.unit.id !== id) return doc;
    const heal = await healUnit(doc, payload, text(unit.root) || text(payload.unit.root), id);
    const next = applyUnitHeal(wakePatch(doc, payload), heal, id);
    noteHomeFresh(next, id);
    touchUnit(id);
    return next;
  } catch (e) {
    console.warn("active task not woken", messageOf(e));
    return doc;
  }
}
