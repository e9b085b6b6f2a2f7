// The document as the files interface reads and changes it: the application
// store in the program, a small stand-in in tests.
import type { KestrixDocument, Rec } from "../core/model/types";
import { appStore } from "../core/store";

export interface FilesStore {
  doc(): KestrixDocument | null;
  /** Changes the document and saves it. */
  save(change: (doc: KestrixDocument) => KestrixDocument): void;
}

export const appFilesStore: FilesStore = {
  doc: () => appStore.getState().data,
  save: (change) => void appStore.getState().quickSave(change),
};

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const pathKey = (r: Rec): string => `${text(r.projectId)}\u0000${text(r.extPath).toLowerCase()}`;

/**
 * The rows with the given ones merged in: a row replaces the one of its id;
 * a new row whose project already lists its path (any letter case) is left
 * out, so no path is listed twice in a project.
 */
export function mergeRows(rows: readonly Rec[], add: readonly Rec[]): Rec[] {
  const byId = new Map(add.map((r) => [text(r.id), r]));
  const out = rows.map((r) => byId.get(text(r.id)) ?? r);
  const have = new Set(out.map((r) => text(r.id)));
  const paths = new Set(out.filter((r) => text(r.extPath) !== "" && r.gone !== true).map(pathKey));
  for (const r of add) {
    if (have.has(text(r.id))) continue;
    if (text(r.extPath) !== "" && paths.has(pathKey(r))) continue;
    out.push(r);
    have.add(text(r.id));
    if (text(r.extPath) !== "") paths.add(pathKey(r));
  }
  return out;
}

/** Saves the rows into the document's media. */
export function saveRows(store: FilesStore, rows: readonly Rec[]): void {
  if (rows.length === 0) return;
  store.save((doc) => ({ ...doc, media: mergeRows(doc.media, rows) }));
}

/** Changes one row by id; nothing when it is gone from the document. */
export function patchRow(store: FilesStore, id: string, change: (row: Rec) => Rec | null): void {
  store.save((doc) => {
    let hit = false;
    const media = doc.media.map((r) => {
      if (r.id !== id) return r;
      const next = change(r);
      if (next === null) return r;
      hit = true;
      return next;
    });
    return hit ? { ...doc, media } : doc;
  });
}
