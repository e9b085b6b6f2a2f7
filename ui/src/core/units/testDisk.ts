// A work-file disk in memory for the tests of homes, sleep and wake: the
// home and plain work-file commands, and which paths exist.
import { vi } from "vitest";
import type { WorkEntries } from "../native/workFiles";

export const disk = {
  files: new Map<string, WorkEntries>(),
  paths: new Set<string>(),
  /** Files whose writes fail with this text. */
  refuse: new Map<string, string>(),
  /** A read answers this instead of what was written. */
  tamper: null as ((entries: WorkEntries) => WorkEntries) | null,
  writes: [] as string[],
  reset() {
    this.files.clear();
    this.paths.clear();
    this.refuse.clear();
    this.tamper = null;
    this.writes = [];
  },
};

function read(file: string): WorkEntries {
  const e = disk.files.get(file);
  if (!e) throw new Error("No such file or directory (os error 2)");
  return disk.tamper ? disk.tamper(e) : { ...e };
}

function write(file: string, entries: WorkEntries): void {
  const why = disk.refuse.get(file);
  if (why) throw new Error(why);
  disk.files.set(file, { ...entries });
  disk.writes.push(file);
}

export const fakeWorkFileApi = {
  read: vi.fn(async (path: string) => read(path)),
  write: vi.fn(async (path: string, entries: WorkEntries) => write(path, entries)),
  readHome: vi.fn(async (_root: string, file: string, opts: { onProgress?: (d: number, t: number) => void } = {}) => {
    opts.onProgress?.(5, 10);
    opts.onProgress?.(10, 10);
    return read(file);
  }),
  writeHome: vi.fn(async (_root: string, file: string, entries: WorkEntries) => {
    write(file, entries);
    return file;
  }),
  backupMirror: vi.fn(async () => null),
  findHome: vi.fn(async () => null),
};

export const fakePathsExist = vi.fn(async (paths: string[]) => paths.map((p) => disk.paths.has(p)));
