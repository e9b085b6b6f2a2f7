// Reading and writing the work file of a unit: its home file through the
// home commands, a saved version or a project file through the plain ones;
// every written file may get a copy in the backup folder.
import { featureOn } from "../model/defaults";
import type { KestrixDocument, Rec, Settings } from "../model/types";
import { workFileApi, type WorkEntries } from "../native/workFiles";
import { unitEnv } from "./env";
import { packUnit, refuseNewerUnit, unitFromEntries, type PackOptions, type RelMap, type UnitReadMode, type UnpackedUnit } from "./pack";
import { homeFileOf, isWorkingFile, splitPath, unitRootFor } from "./unitRule";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** Home commands get `bind` only in portable mode. */
export const portableOn = (settings: Settings | null = unitEnv().settings()): boolean => featureOn(settings, "portable");

export interface ReadProgress {
  job: string;
  onProgress: (done: number, total: number) => void;
}

/** The entries of a work file: through the home read when it lies in its unit's folder. */
export function readEntriesFor(file: string, job: ReadProgress | null = null): Promise<WorkEntries> {
  const root = splitPath(file).dir;
  if (unitRootFor(file) !== root) return readUnitEntries(file);
  return workFileApi.readHome(root, file, {
    bind: portableOn(),
    ...(job ? { job: job.job, onProgress: job.onProgress } : {}),
  });
}

export const readUnitEntries = (path: string): Promise<WorkEntries> => workFileApi.read(path);

export async function loadUnitFile(file: string, mode: UnitReadMode = "same"): Promise<UnpackedUnit> {
  const entries = await readEntriesFor(file);
  refuseNewerUnit(entries);
  return unitFromEntries(entries, file, mode);
}

/** The unit of a project folder, or null when the folder holds no work file. */
export async function loadProjectFile(dir: string, mode: UnitReadMode = "same"): Promise<UnpackedUnit | null> {
  const file = await workFileApi.findHome(dir);
  if (typeof file !== "string" || file === "") return null;
  const entries: unknown = await workFileApi.readHome(dir, file, { bind: portableOn() });
  if (typeof entries !== "object" || entries === null || Array.isArray(entries)) return null;
  refuseNewerUnit(entries as WorkEntries);
  return unitFromEntries(entries as WorkEntries, file, mode);
}

/** Writes the unit into its own file or a given one (a saved version); answers the file, or null without one. */
export async function writeUnitFile(
  doc: KestrixDocument,
  unit: Rec,
  file: string | null = null,
  relMap: RelMap | null = null,
  opts: PackOptions | null = null,
): Promise<string | null> {
  const target = file ?? text(unit.file);
  if (target === "") return null;
  const entries = packUnit(doc, unit, relMap, opts);
  let written = target;
  if (isWorkingFile(unit, target)) {
    const answer = await workFileApi.writeHome(text(unit.root), target, entries, portableOn(doc.settings));
    written = text(answer) || homeFileOf({ ...unit, file: target });
  } else {
    await workFileApi.write(target, entries);
  }
  backupWorkFile(written, doc.settings);
  return target;
}

export interface BackupOutcome {
  at: string;
  path: string | null;
  skipped: boolean;
  error: string | null;
}

export const BACKUP_EVENT = "qn-backup-mirror";
const running = new Set<string>();
const again = new Set<string>();
let lastBackup: BackupOutcome | null = null;

export const lastBackupOutcome = (): BackupOutcome | null => lastBackup;

async function copyOnce(dest: string, src: string): Promise<void> {
  let outcome: BackupOutcome;
  try {
    const answer = await workFileApi.backupMirror(dest, src);
    const path = text(answer) || null;
    outcome = { at: new Date().toISOString(), path, skipped: path === null, error: null };
  } catch (e) {
    outcome = { at: new Date().toISOString(), path: null, skipped: false, error: e instanceof Error ? e.message : String(e) };
  }
  lastBackup = outcome;
  if (typeof window !== "undefined") window.dispatchEvent(new CustomEvent(BACKUP_EVENT, { detail: outcome }));
}

/** One copy per path at a time; a request during a copy runs it once more afterwards. */
export function backupWorkFile(path: string, settings: Settings | null): Promise<void> {
  const s = (settings ?? {}) as Rec;
  const dest = text(s.unitBackupPath).trim();
  if (s.unitBackupOn !== true || dest === "" || path === "") return Promise.resolve();
  if (running.has(path)) {
    again.add(path);
    return Promise.resolve();
  }
  running.add(path);
  const loop = async (): Promise<void> => {
    try {
      do {
        again.delete(path);
        await copyOnce(dest, path);
      } while (again.has(path));
    } finally {
      running.delete(path);
    }
  };
  return loop();
}
