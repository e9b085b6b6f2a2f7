// External backups: a copy of the whole document in a folder the user chose
// apart from the storage folder, 8 s after start and then whenever two hours
// have passed since the last one.
import type { TextPieces } from "../../core/bridge";
import type { KestrixDocument } from "../../core/model/types";
import { documentPieces, newTextCache } from "../../core/store/serialize";

export const BACKUP_FIRST_MS = 8000;
export const BACKUP_EVERY_MS = 600_000;
export const BACKUP_DUE_MS = 7_200_000;
export const KEEP_DAYS = 30;

export type BackupResult = { name: string; at: string } | { error: string } | null;

export interface BackupWriter {
  write(path: string, json: TextPieces, keepDays: number): Promise<string>;
  now(): Date;
}

const pathOf = (doc: KestrixDocument): string | null => {
  const p = doc.settings.extBackupPath;
  return typeof p === "string" && p.trim() !== "" ? p : null;
};

export function backupDue(doc: KestrixDocument, now: number): boolean {
  if (pathOf(doc) === null) return false;
  const at = doc.settings.extBackupAt;
  const last = typeof at === "string" ? Date.parse(at) : NaN;
  return !Number.isFinite(last) || now - last >= BACKUP_DUE_MS;
}

const cache = newTextCache();

export async function externalBackup(doc: KestrixDocument, force: boolean, writer: BackupWriter): Promise<BackupResult> {
  const path = pathOf(doc);
  if (path === null || (!force && !backupDue(doc, writer.now().getTime()))) return null;
  try {
    const name = await writer.write(path, await documentPieces(doc as unknown as Record<string, unknown>, cache), KEEP_DAYS);
    return { name, at: writer.now().toISOString() };
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
}

export interface BackupClockDeps extends BackupWriter {
  doc(): KestrixDocument | null;
  readOnly(): boolean;
  /** Keeps the time of a written copy on the newest document. */
  saveAt(at: string): void;
}

export function createBackupClock(deps: BackupClockDeps) {
  let first: ReturnType<typeof setTimeout> | null = null;
  let every: ReturnType<typeof setInterval> | null = null;
  let running = false;
  const tick = async () => {
    const doc = deps.doc();
    if (!doc || deps.readOnly() || running) return;
    running = true;
    try {
      const result = await externalBackup(doc, false, deps);
      // A failure keeps the old time, so the next tick tries again.
      if (result && "name" in result) deps.saveAt(result.at);
    } finally {
      running = false;
    }
  };
  return {
    tick,
    start(): void {
      if (first !== null || every !== null) return;
      first = setTimeout(() => {
        first = null;
        void tick();
        every = setInterval(() => void tick(), BACKUP_EVERY_MS);
      }, BACKUP_FIRST_MS);
    },
    dispose(): void {
      if (first !== null) clearTimeout(first);
      if (every !== null) clearInterval(every);
      first = every = null;
    },
  };
}

/** The first-run question shows until it was answered or a folder is set. */
export const asksForBackupFolder = (doc: KestrixDocument): boolean =>
  doc.settings.extBackupAsked !== true && pathOf(doc) === null;
