// What the project-file picker lists: the files and generations of the work
// item's project panel whose name holds the search, by name, at most 60.
import type { KestrixDocument } from "../../core/model/types";
import { t } from "../../core/texts";
import { panelItems, type PanelItem } from "../../files";

export const MAX_ROWS = 60;

export interface FileRows {
  rows: PanelItem[];
  /** The text shown in place of the list, or null when there are rows. */
  note: string | null;
}

export function projectFileRows(doc: KestrixDocument, unitId: string | null, search: string): FileRows {
  const unit = unitId ? doc.units.find((u) => u.id === unitId) : undefined;
  if (!unit) return { rows: [], note: t("page.file_pick.no_work") };
  const files = panelItems(unit, doc.media).filter((i) => i.kind === "file" || i.kind === "gen");
  const q = search.trim().toLowerCase();
  const rows = files
    .filter((i) => i.name.toLowerCase().includes(q))
    .sort((a, b) => a.name.localeCompare(b.name))
    .slice(0, MAX_ROWS);
  if (rows.length) return { rows, note: null };
  return { rows, note: t(files.length ? "proj.p.nothing_found" : "page.file_pick.empty") };
}

export type FileBlockType = "image" | "video" | "audio" | "file";

/** The file block an item becomes; its reference names the item's media row. */
export function fileBlockOf(item: PanelItem): { type: FileBlockType; props: { url: string; name: string } } {
  const kind = item.fileKind;
  const type: FileBlockType = kind === "image" || kind === "video" || kind === "audio" ? kind : "file";
  return { type, props: { url: `library://${item.media ?? item.id}`, name: item.name } };
}
