// Deleting from the project panel: the rows leave the work as one undo step,
// and their files go to the files area's trash 12 s later. "Отменить" or the
// undo key stops every pending move and brings back the files already moved.
import { isRec, type KestrixDocument, type Rec } from "../core/model/types";
import { projectsApi } from "../core/native/projects";
import { appStore } from "../core/store";
import { t, translate } from "../core/texts";
import { confirmDialog, notify, toast } from "../frame";
import { readSleepingHomes, withHomes } from "../core/units/homes";
import { removeMediaEverywhere, usesIn } from "./mediaUsage";
import { undoAcrossHomes, type Unreadable } from "../core/units/sleepingOps";
import { keyUnder, lastPart, pathKey } from "./pathKey";
import { itemPath } from "./unitCommands";

export const TRASH_DELAY_MS = 12_000;
// A shorter delay for end-to-end cases that check the order of the moves, not their delay.
let trashDelayMs = TRASH_DELAY_MS;
export function setTrashDelayForTests(ms: number | null): void {
  trashDelayMs = ms ?? TRASH_DELAY_MS;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);
// The latest delete, while it can still be undone: the document before it and
// the files that went to the trash, each with its name there.
interface LastDelete {
  before: KestrixDocument;
  root: string;
  moved: { name: string; path: string }[];
  warn: (m: string, kind?: string) => void;
  restore: NonNullable<DeleteDeps["restore"]>;
  /** Its moves that have not run yet. */
  pending: Set<ReturnType<typeof setTimeout>>;
  /** Its moves under way, which an undo waits for. */
  running: Promise<unknown>[];
}
let last: LastDelete | null = null;

/** How many places of the work use the items: placements and mentions of their media in its pages. */
export function usesOf(unit: Rec, ids: readonly string[]): number {
  const placed = isRec(unit.placed) ? unit.placed : {};
  const pages = list(unit.tabs).map((x) => text(x.content));
  let n = 0;
  for (const item of list(unit.items).filter((i) => ids.includes(text(i.id)))) {
    if (placed[text(item.id)] !== undefined) n += 1;
    const media = text(item.media);
    if (media !== "") n += pages.filter((p) => p.includes(media)).length;
  }
  return n;
}

/** The document without the items and the work's media rows behind them. */
export function withoutItems(doc: KestrixDocument, unitId: string, ids: readonly string[]): KestrixDocument {
  const unit = doc.units.find((u) => u.id === unitId);
  if (!unit) return doc;
  const gone = list(unit.items).filter((i) => ids.includes(text(i.id)));
  // A row the panel shows without an item carries the row's own id.
  const rows = new Set([...gone.map((i) => text(i.media)).filter((m) => m !== ""), ...ids]);
  const placed = Object.fromEntries(Object.entries(isRec(unit.placed) ? unit.placed : {}).filter(([k]) => !ids.includes(k)));
  return {
    ...doc,
    units: doc.units.map((u) => (u.id === unitId ? { ...u, items: list(u.items).filter((i) => !ids.includes(text(i.id))), placed } : u)),
    media: doc.media.filter((r) => !(rows.has(text(r.id)) && r.homeId === unitId)),
  };
}

/** The files that go to the trash: neither solids nor links, with a path, while the work has a folder. */
export function trashPaths(unit: Rec, ids: readonly string[], media: readonly Rec[] = []): string[] {
  const root = text(unit.root);
  if (root === "") return [];
  const fromItems = list(unit.items)
    .filter((i) => ids.includes(text(i.id)) && i.kind !== "solid" && i.link !== true)
    .map((i) => itemPath(unit, text(i.id)));
  // A row without an item is a link unless its file lies in the work's folder.
  const named = new Set(list(unit.items).map((i) => text(i.id)));
  const fromRows = media
    .filter((r) => r.homeId === unit.id && ids.includes(text(r.id)) && !named.has(text(r.id)))
    .map((r) => text(r.extPath))
    .filter((p) => p !== "" && keyUnder(pathKey(p), pathKey(root)));
  return [...fromItems, ...fromRows].filter((p) => p !== "");
}

/** The media rows behind the selection: item rows and rows shown without an item. */
export function mediaIdsOf(unit: Rec, ids: readonly string[]): string[] {
  const fromItems = list(unit.items).filter((i) => ids.includes(text(i.id)) && i.kind !== "solid").map((i) => text(i.media));
  const named = new Set(list(unit.items).map((i) => text(i.id)));
  return [...new Set([...fromItems, ...ids.filter((id) => !named.has(id))])].filter((m) => m !== "");
}

const unreadableMessage = (failed: readonly Unreadable[]): string =>
  translate("pp.del.unreadable", { v0: failed.map((f) => `«${f.name}»`).join(", "), v1: failed[0]!.why });

/** The uses of the rows in the other tasks, their sleeping homes read; the message when one cannot be read. */
export async function usesElsewhere(
  doc: KestrixDocument,
  unitId: string,
  mediaIds: readonly string[],
  read: typeof readSleepingHomes = readSleepingHomes,
): Promise<{ ok: true; n: number } | { ok: false; message: string }> {
  if (mediaIds.length === 0) return { ok: true, n: 0 };
  const { homes, failed } = await read(doc);
  if (failed.length > 0) return { ok: false, message: unreadableMessage(failed.map((f) => ({ name: text(f.unit.name) || t("kind.task_title"), why: f.why }))) };
  const uses = usesIn(withHomes(doc, homes), new Set(mediaIds)).filter((u) => u.ownerId !== unitId);
  return { ok: true, n: uses.length };
}

export interface DeleteDeps {
  /** Moves the file to the trash; answers its name there, or null when it was gone. */
  trash?: (root: string, path: string) => Promise<string | null>;
  restore?: (root: string, name: string, path: string) => Promise<unknown>;
  confirm?: (title: string, message: string) => Promise<boolean>;
  notify?: typeof toast;
  warn?: (message: string, kind?: string) => void;
  readHomes?: typeof readSleepingHomes;
}

export async function deletePanelItems(unitId: string, ids: readonly string[], deps: DeleteDeps = {}): Promise<boolean> {
  const state = appStore.getState();
  const doc = state.data;
  const unit = doc?.units.find((u) => u.id === unitId);
  if (!doc || !unit || ids.length === 0) return false;
  const elsewhere = await usesElsewhere(doc, unitId, mediaIdsOf(unit, ids), deps.readHomes);
  const warn = deps.warn ?? ((m: string, kind = "warn") => notify(m, kind));
  if (!elsewhere.ok) {
    warn(elsewhere.message);
    return false;
  }
  const used = usesOf(unit, ids) + elsewhere.n;
  const ask = deps.confirm ?? ((title: string, message: string) => confirmDialog({ title, message }));
  if (used > 0 && !(await ask(t("pp.del.used_q"), translate("pp.del.used", { v0: used })))) return false;
  const names = namesOf(unit, ids, doc.media);
  const label = names.length === 1 ? translate("pp.del.undo_one", { v0: names[0] }) : translate("pp.del.undo_n", { v0: names.length });
  const latest = appStore.getState().data ?? doc;
  // The rows and their uses leave every home; the homes changed are in the undo's snapshot awake, so undoing writes them back.
  const rows = mediaIdsOf(unit, ids);
  const removed = rows.length > 0 ? await removeMediaEverywhere(latest, rows, { wakeUnwritten: true }) : { doc: latest, unreadable: [], failed: [], before: [] };
  if (!removed.doc) {
    warn(unreadableMessage(removed.unreadable));
    return false;
  }
  const before = withHomes(latest, removed.before);
  state.pushUndo(label, before);
  appStore.getState().persist(withoutItems(removed.doc, unitId, ids));
  for (const f of removed.failed) warn(translate("pp.del.home_unwritten", { v0: `«${f.name}»`, v1: f.why }));
  const root = text(unit.root);
  const trash = deps.trash ?? projectsApi.toFilesTrash;
  const record: LastDelete = { before, root, moved: [], warn, restore: deps.restore ?? projectsApi.fromFilesTrash, pending: new Set(), running: [] };
  last = record;
  for (const path of trashPaths(unit, ids, doc.media)) {
    const timer = setTimeout(() => {
      record.pending.delete(timer);
      const move = trash(root, path)
        .then((name) => name && record.moved.push({ name, path }))
        .catch(() => undefined);
      record.running.push(move);
    }, trashDelayMs);
    record.pending.add(timer);
  }
  const said = names.length === 1 ? translate("pp.del.done_one", { v0: names[0] }) : translate("pp.del.done_n", { v0: names.length });
  (deps.notify ?? toast)(said, { label: t("pp.del.undo"), run: () => void undoPanelDelete(record) });
  return true;
}

/** The names of the selected items, a row shown without an item by the row's own name. */
function namesOf(unit: Rec, ids: readonly string[], media: readonly unknown[]): string[] {
  const items = new Map(list(unit.items).map((i) => [text(i.id), text(i.name)]));
  const rows = new Map(list(media).map((r) => [text(r.id), text(r.name)]));
  return ids.flatMap((id) => (items.has(id) ? [items.get(id)!] : rows.has(id) ? [rows.get(id)!] : []));
}

/** Whether the undo key would take back a panel delete: it is the document's latest undo step. */
export function canUndoPanelDelete(): boolean {
  const top = appStore.getState().peekUndo();
  return last !== null && top !== null && "data" in top && top.data === last.before;
}

/**
 * Takes back the latest delete: no pending move runs, the files already in
 * the trash return to their places, and the document is as before it (the
 * homes it changed written back). False when there is nothing to take back.
 */
export async function undoPanelDelete(record: LastDelete | null = last): Promise<boolean> {
  if (!record) return false;
  if (last === record) last = null;
  for (const timer of record.pending) clearTimeout(timer);
  record.pending.clear();
  await Promise.all(record.running);
  const state = appStore.getState();
  const top = state.peekUndo();
  if (top && "data" in top && top.data === record.before) state.popUndo();
  for (const { name, path } of record.moved) {
    try {
      await record.restore(record.root, name, path);
    } catch (e) {
      record.warn(translate("pp.del.restore_failed", { v0: lastPart(path), v1: String(e) }));
    }
  }
  const now = appStore.getState().data;
  if (!now) return false;
  const { doc, note } = await undoAcrossHomes(now, record.before);
  if (doc) appStore.getState().persist(doc);
  if (note) record.warn(note, doc ? "info" : "warn");
  return doc !== null;
}
