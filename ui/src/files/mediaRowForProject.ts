// The media row that material from another project uses once it is brought
// into an object's project (pasted clips and compositions): the row itself
// when it is already there, a row of that project for the same file, or a
// fresh copy for the caller to add to the document's media.
import type { KestrixDocument, Rec } from "../core/model/types";
import { nowIso, uid } from "../core/model/uid";
import { rowProjectOf, samePath } from "./importPlan";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** A live row of the project standing for the same file: same hash, else same outside path, else same owner and name. */
function sameFileIn(rows: readonly Rec[], projectId: string, row: Rec): Rec | undefined {
  const live = rows.filter((r) => r.projectId === projectId && r.gone !== true);
  const hash = text(row.hash);
  const ext = text(row.extPath);
  if (hash !== "") {
    const byHash = live.find((r) => r.hash === hash);
    if (byHash) return byHash;
  }
  if (ext !== "") return live.find((r) => samePath(text(r.extPath), ext));
  if (hash !== "") return undefined;
  const owner = text(row.ownerId);
  const name = text(row.name);
  return owner !== "" && name !== "" ? live.find((r) => text(r.ownerId) === owner && r.name === name) : undefined;
}

export function mediaRowForProject(doc: KestrixDocument, obj: Rec, mediaId: string): { row: Rec; fresh: boolean } | null {
  const projectId = rowProjectOf(doc, obj);
  const row = doc.media.find((r) => r.id === mediaId);
  if (!row || projectId === "") return null;
  if (row.projectId === projectId) return { row, fresh: false };
  const same = sameFileIn(doc.media, projectId, row);
  if (same) return { row: same, fresh: false };
  return { row: { ...row, id: uid(), projectId, homeId: text(obj.id), folderId: null, homeFolderId: null, at: nowIso() }, fresh: true };
}
