// Operations that must reach units asleep in their work files: media usage
// over every home, removing media from every home, and an undo whose state
// holds units that are asleep now. Every one reads all sleeping homes first
// and refuses when one cannot be read.
import type { KestrixDocument, Rec } from "../model/types";
import { messageOf } from "../native/errors";
import { t, translate } from "../texts";
import { forgetHome, hasRootAndFile, liveRefsWithHomes, readSleepingHomes, withHomes, writeHomeChecked, cut, type SleepingHome } from "./homes";
import { isAsleep } from "./pack";
import { sleepPatch } from "./sleep";

export interface Unreadable {
  name: string;
  why: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const nameOf = (u: Rec): string => text(u.name) || t("kind.task_title");

/** The media ids used anywhere, sleeping homes included. */
export async function usedMediaIds(doc: KestrixDocument): Promise<{ ok: true; used: Set<string> } | { ok: false; unreadable: Unreadable[] }> {
  const { failed } = await readSleepingHomes(doc);
  if (failed.length > 0) return { ok: false, unreadable: failed.map((f) => ({ name: nameOf(f.unit), why: f.why })) };
  const refs = await liveRefsWithHomes(doc);
  return refs ? { ok: true, used: refs.media } : { ok: false, unreadable: [] };
}

export interface HomesRemoval {
  ok: boolean;
  unreadable?: Unreadable[];
  failed: Unreadable[];
  /** The homes rewritten, as they were read before: an undo writes them back. */
  written: SleepingHome[];
  /** The homes whose write failed, as they were read. */
  unwritten: SleepingHome[];
}

/**
 * The homes that use the media are woken into a copy, changed by `remove`,
 * written back checked and forgotten; the document itself is not touched.
 */
export async function removeMediaFromHomes(
  doc: KestrixDocument,
  ids: readonly string[],
  remove: (copy: KestrixDocument, unitId: string) => KestrixDocument,
): Promise<HomesRemoval> {
  const { homes, failed } = await readSleepingHomes(doc);
  if (failed.length > 0) return { ok: false, unreadable: failed.map((f) => ({ name: nameOf(f.unit), why: f.why })), failed: [], written: [], unwritten: [] };
  const writeFailed: Unreadable[] = [];
  const written: SleepingHome[] = [];
  const unwritten: SleepingHome[] = [];
  for (const home of homes) {
    if (!Object.values(home.entries).some((e) => ids.some((id) => e.includes(id)))) continue;
    const id = text(home.unit.id);
    const copy = remove(withHomes(doc, [home]), id);
    const unit = copy.units.find((u) => u.id === id);
    if (!unit) continue;
    try {
      await writeHomeChecked(copy, unit);
      written.push(home);
    } catch (e) {
      writeFailed.push({ name: nameOf(home.unit), why: cut(messageOf(e), 160) });
      unwritten.push(home);
    }
    forgetHome(id);
  }
  return { ok: writeFailed.length === 0, failed: writeFailed, written, unwritten };
}

/**
 * Undo to an earlier document in which units that are asleep now were awake:
 * their homes are read (any failure stops the undo), written back from the
 * earlier state with a check, and the rest of the undo is applied with those
 * units asleep. Answers the document to persist (null when stopped) and the note.
 */
export async function undoAcrossHomes(current: KestrixDocument, before: KestrixDocument): Promise<{ doc: KestrixDocument | null; note: string | null }> {
  const touched = before.units.filter((u) => {
    const now = current.units.find((c) => c.id === u.id);
    return !!now && isAsleep(now) && !isAsleep(u) && hasRootAndFile(now);
  });
  if (touched.length === 0) return { doc: before, note: null };
  const { failed } = await readSleepingHomes({ ...current, units: current.units.filter((u) => touched.some((x) => x.id === u.id)) });
  if (failed.length > 0) return { doc: null, note: translate("undo.home_unreadable", { v0: failed.map((f) => nameOf(f.unit)).join(", ") }) };
  const written: string[] = [];
  const notWritten: string[] = [];
  let next = before;
  for (const unit of touched) {
    const id = text(unit.id);
    const stored = current.units.find((u) => u.id === id)!;
    try {
      await writeHomeChecked(before, { ...unit, root: stored.root, file: stored.file });
      written.push(nameOf(unit));
      forgetHome(id);
      next = sleepPatch(next, id);
    } catch {
      notWritten.push(nameOf(unit));
    }
  }
  const note =
    notWritten.length > 0
      ? translate("undo.home_failed", { v0: notWritten.join(", ") })
      : translate("undo.home_written", { v0: written.join(", ") });
  return { doc: next, note };
}
