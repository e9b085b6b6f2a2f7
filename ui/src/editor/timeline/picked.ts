// The source picked in the editor's project panel, per edit page: what the
// insert, overwrite and replace edits place.
import type { EditorPage } from "../editorPages";

const picked = new Map<string, string>();

export const pickedSource = (page: EditorPage): string | null => {
  const id = picked.get(page.key);
  return id && page.session.project().sources.some((s) => s.id === id) ? id : null;
};

export function pickSource(page: EditorPage, sourceId: string | null): void {
  if (sourceId) picked.set(page.key, sourceId);
  else picked.delete(page.key);
}
