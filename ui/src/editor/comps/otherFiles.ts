// "Файлы из другой задачи": which files of pasted material lie outside this
// object, the dialog's sentence, and bringing them in as links or copies.
import { mediaPathOf } from "../../core/media/mediaApi";
import type { Rec } from "../../core/model/types";
import { projectsApi } from "../../core/native/projects";
import { appStore } from "../../core/store/appStore";
import { translate } from "../../core/texts";
import { importPathsFast } from "../../files";
import { mediaRowForProject } from "../../files";
import { insideRoot } from "../../files";

export type FileChoice = "link" | "copy";

export interface OutsideFile {
  mediaId: string;
  name: string;
  path: string;
}

// The common choice made last, while the program runs.
let lastChoice: FileChoice = "link";
export const lastFileChoice = (): FileChoice => lastChoice;
export function rememberFileChoice(choice: FileChoice): void {
  lastChoice = choice;
}

/** Media files of the pasted material not inside this object's folder; a failed check counts as inside. */
export async function outsideFiles(object: Rec, mediaIds: readonly string[]): Promise<OutsideFile[]> {
  const doc = appStore.getState().data;
  const root = doc ? insideRoot(doc, object) : "";
  if (!doc || !root) return [];
  const out: OutsideFile[] = [];
  for (const mediaId of new Set(mediaIds)) {
    const row = doc.media.find((m) => m.id === mediaId);
    if (!row) continue;
    const path = await mediaPathOf(mediaId).catch(() => "");
    if (!path) continue;
    const inside = await projectsApi.inside(root, path).catch(() => true);
    if (!inside) out.push({ mediaId, name: String(row.name ?? ""), path });
  }
  return out;
}

/** The dialog's sentence from its pieces. */
export function filesSentence(count: number, fromName: string, hereName: string): string {
  const s = (key: string, params?: Record<string, unknown>) => translate(`editor.files.${key}` as never, params);
  return [
    s("refers"),
    " ",
    count === 1 ? s("one") : s("many", { v0: count }),
    s("lies"),
    fromName ? s("in_task", { v0: fromName }) : s("outside"),
    s("what"),
    hereName ? s("into", { v0: hereName }) : "",
    "?",
  ].join("");
}

/** Each file imported into the object with its choice; answers old media id → new row id (failures left out). */
export async function bringFiles(object: Rec, files: readonly OutsideFile[], choiceOf: (f: OutsideFile) => FileChoice): Promise<Map<string, string>> {
  const map = new Map<string, string>();
  for (const f of files) {
    const answer = await importPathsFast(object, [f.path], { mode: choiceOf(f) }).catch(() => null);
    const row = answer?.rows[0];
    if (row?.id) map.set(f.mediaId, String(row.id));
  }
  return map;
}

/**
 * The media row this object's project uses for a row of another project: the
 * row itself inside it; else one of the project with the same hash, outside
 * path, or owner and name; else a fresh copy added to the library.
 */
export function rowForProject(object: Rec | undefined, mediaId: string): string | null {
  const { data, persist } = appStore.getState();
  if (!data || !object) return null;
  const found = mediaRowForProject(data, object, mediaId);
  if (!found) return null;
  if (found.fresh) persist({ ...data, media: [...data.media, found.row] });
  return String(found.row.id);
}
