// The files being taken in right now, for the progress list: reading fills
// the ratio up to 0.8, later phases keep at least that, the end drops the
// entry after showing "Готово" or "Ошибка".
export interface UploadEntry {
  id: string;
  name: string;
  size: number;
  ratio: number;
  phase: string;
  done: boolean;
  error: string | null;
  signal: AbortSignal;
}

export const READ_SHARE = 0.8;

let entries: UploadEntry[] = [];
let counter = 0;
const listeners = new Set<() => void>();

function publish(): void {
  for (const listener of [...listeners]) listener();
}

export const uploadEntries = (): readonly UploadEntry[] => entries;

export function onUploads(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function change(id: string, patch: Partial<UploadEntry>): void {
  entries = entries.map((e) => (e.id === id ? { ...e, ...patch } : e));
  publish();
}

export interface UploadHandle {
  entry: UploadEntry;
  /** Reading progress, 0 .. 1 of the reading share. */
  read(ratio: number, phase: string): void;
  phase(phase: string): void;
  finish(error: string | null, phaseText: string): void;
}

export function startUpload(name: string, size: number, signal: AbortSignal): UploadHandle {
  counter += 1;
  const entry: UploadEntry = {
    id: `up${Date.now().toString(36)}${counter.toString(36)}`,
    name,
    size,
    ratio: 0,
    phase: "",
    done: false,
    error: null,
    signal,
  };
  entries = [...entries, entry];
  publish();
  return {
    entry,
    read: (ratio, phase) => change(entry.id, { ratio: Math.min(READ_SHARE, Math.max(0, ratio) * READ_SHARE), phase }),
    phase: (phase) => {
      const now = entries.find((e) => e.id === entry.id);
      change(entry.id, { phase, ratio: Math.max(READ_SHARE, now?.ratio ?? 0) });
    },
    finish: (error, phaseText) => {
      change(entry.id, { ratio: 1, done: true, error, phase: phaseText });
      entries = entries.filter((e) => e.id !== entry.id);
      publish();
    },
  };
}
