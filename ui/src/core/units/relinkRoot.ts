// A work item whose folder was found elsewhere: its root and every path of
// its that lay under the old root follow to the new one.
import { isRec, type KestrixDocument, type Rec } from "../model/types";
import { joinRel, relTo } from "./mediaHeal";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The path moved under the new root when it lay under the old one, else as it was. */
function moved(path: unknown, oldRoot: string, newRoot: string): unknown {
  const rel = relTo(oldRoot, text(path));
  return rel === null ? path : joinRel(newRoot, rel);
}

function movedVersions(session: Rec, oldRoot: string, newRoot: string): Rec {
  if (!Array.isArray(session.versions)) return session;
  let changed = false;
  const versions = session.versions.map((v: unknown) => {
    if (!isRec(v)) return v;
    const src = moved(v.src, oldRoot, newRoot);
    if (src === v.src) return v;
    changed = true;
    return { ...v, src };
  });
  return changed ? { ...session, versions } : session;
}

export function relinkUnitRoot(doc: KestrixDocument, unitId: string, oldRoot: string, newRoot: string): KestrixDocument {
  if (oldRoot === newRoot || newRoot === "") return doc;
  const unit = doc.units.find((u) => u.id === unitId);
  if (!unit) return doc;
  const version = isRec(unit.saveVersion) ? { ...unit.saveVersion, path: moved(unit.saveVersion.path, oldRoot, newRoot) } : unit.saveVersion;
  const next: Rec = { ...unit, root: newRoot, file: moved(unit.file, oldRoot, newRoot), saveVersion: version };
  const media = doc.media.map((m) => {
    const extPath = moved(m.extPath, oldRoot, newRoot);
    return extPath === m.extPath ? m : { ...m, extPath };
  });
  return {
    ...doc,
    units: doc.units.map((u) => (u === unit ? next : u)),
    media,
    reviews: doc.reviews.map((r) => movedVersions(r, oldRoot, newRoot)),
  };
}
