// Deleting from the project panel: the rows leave the work as one undo step,
// and their files go to the desktop's trash 12 s later unless "Отменить"
// comes first, which stops every pending move.
import { isRec, type KestrixDocument, type Rec } from "../core/model/types";
import { projectsApi } from "../core/native/projects";
import { appStore } from "../core/store";
import { t, translate } from "../core/texts";
import { confirmDialog, notify, toast } from "../frame";
import { readSleepingHomes, withHomes } from "../core/units/homes";
import { removeMediaEverywhere, usesIn } from "./mediaUsage";
import { undoAcrossHomes, type Unreadable } from "../core/units/sleepingOps";
import { keyUnder, pathKey } from "./pathKey";
import { itemPath } from "./unitCommands";

export const TRASH_DELAY_MS = 12_000;
// A shorter delay for end-to-end cases that check the order of the moves, not their delay.
let trashDelayMs = TRASH_DELAY_MS;
export function setTrashDelayForTests(ms: number | null): void {
  trashDelayMs = ms ?? TRASH_DELAY_MS;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);
const pending = new Set<ReturnType<typeof setTimeout>>();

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

/** Stops every move to the trash that has not run yet. */
export function cancelPendingTrash(): void {
  for (const timer of pending) clearTimeout(timer);
  pending.clear();
}

export interface DeleteDeps {
  trash?: (root: string, path: string) => Promise<unknown>;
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
  const names = list(unit.items).filter((i) => ids.includes(text(i.id))).map((i) => text(i.name));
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
  const trash = deps.trash ?? projectsApi.trashInProject;
  for (const path of trashPaths(unit, ids, doc.media)) {
    const timer = setTimeout(() => {
      pending.delete(timer);
      void trash(root, path).catch(() => undefined);
    }, trashDelayMs);
    pending.add(timer);
  }
  const said = names.length === 1 ? translate("pp.del.done_one", { v0: names[0] }) : translate("pp.del.done_n", { v0: names.length });
  (deps.notify ?? toast)(said, {
    label: t("pp.del.undo"),
    run: () => {
      cancelPendingTrash();
      void undoDelete(before, warn);
    },
  });
  return true;
}

/** Back to the document before the delete; the homes it changed are written back as they were. */
async function undoDelete(before: KestrixDocument, say: (m: string, kind?: string) => void): Promise<void> {
  const now = appStore.getState().data;
  if (!now) return;
  const { doc, note } = await undoAcrossHomes(now, before);
  if (doc) appStore.getState().persist(doc);
  if (note) say(note, doc ? "info" : "warn");
}
