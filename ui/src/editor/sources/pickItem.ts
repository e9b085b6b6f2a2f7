// Picking a project-panel item for the insert, overwrite and replace edits:
// a media row that has no source yet gets one, made as drops make theirs.
import type { Rec } from "../../core/model/types";
import type { EditorPage } from "../editorPages";
import { pickSource } from "../timeline/picked";
import { sourcesForRows } from "./importer";
import { existingSource, importableKind } from "./sourceOf";

// The latest pick per page: a source that arrives after a later pick is kept but not picked.
const turns = new Map<string, number>();

/**
 * Picks the item's source, making one for a media row that has none. The new
 * source is stored without an undo step: a click is no edit of the montage.
 */
export async function pickPanelItem(page: EditorPage, known: string | null, row: Rec | undefined): Promise<string | null> {
  const turn = (turns.get(page.key) ?? 0) + 1;
  turns.set(page.key, turn);
  pickSource(page, known);
  if (known || !row || page.readOnly || !importableKind(row)) return known;
  const [made] = await sourcesForRows(page, [row]);
  if (!made) return null;
  // A second click while the first was probing made its source already: that one is kept.
  const project = page.session.project();
  const id = existingSource(project, String(row.id))?.id ?? made.id;
  if (!project.sources.some((s) => s.id === id)) page.session.commitProject({ ...project, sources: [...project.sources, made] }, { history: false });
  if (turns.get(page.key) !== turn) return null;
  pickSource(page, id);
  return id;
}
