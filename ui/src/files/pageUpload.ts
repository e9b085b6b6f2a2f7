// Files dropped on a notes page become attachments in the folder of the
// page's owner; a page without an owner has nowhere to put them.
import type { Rec } from "../core/model/types";
import { t } from "../core/texts";
import { toast } from "../frame";
import { appFilesStore, type FilesStore } from "./filesStore";
import { importAttachments } from "./importFiles";
import { failLine } from "./importNotes";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export async function uploadToPageOwner(pageId: string, files: readonly File[], store: FilesStore = appFilesStore): Promise<void> {
  const doc = store.doc();
  const page = doc?.pages.find((p) => p.id === pageId);
  if (!doc || !page || files.length === 0) return;
  const id = text(page.ownerId);
  const lists: Record<string, Rec[]> = { task: doc.tasks, note: doc.notes, unit: doc.units, project: doc.projects };
  const owner = (lists[text(page.ownerKind)] ?? []).find((o) => o.id === id);
  if (!owner) {
    toast(t("import.err_no_root"));
    return;
  }
  const answer = await importAttachments(owner, files, { store, ownFolder: true });
  const line = failLine(answer.results);
  if (line !== "") toast(line);
}
