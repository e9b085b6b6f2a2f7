// What opening a work file needs of the task work units: reading it as a
// unit, pointing its media and review files at its folder, and recording a
// freshly opened unit as matching its file. An awake unit's unsaved changes
// reach its file before the file is read over it; a unit whose folder was
// moved by hand follows its file to the new place.
import type { KestrixDocument } from "../../core/model/types";
import { flushUnitToDisk } from "../../core/units/sleep";
import { loadUnitFile } from "../../core/units/files";
import { hasRootAndFile, noteHomeFresh } from "../../core/units/homes";
import { applyHeal, applyReviewHeal, healUnit } from "../../core/units/mediaHeal";
import { isAsleep, type UnitReadMode } from "../../core/units/pack";
import { pointMovedUnit } from "../../core/units/placement";
import { findKnownUnit, type LoadedUnit, type OpenProjectDeps } from "./openProject";

export interface OpenerStore {
  getState(): { data: KestrixDocument | null; flush(): Promise<void> };
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The unit's media rows and review versions repaired against its root. */
export async function relinkLoaded(doc: KestrixDocument, loaded: LoadedUnit): Promise<LoadedUnit> {
  const id = text(loaded.unit.id);
  const root = text(loaded.unit.root);
  if (root === "") return loaded;
  const heal = await healUnit({ ...doc, media: loaded.media, reviews: [] }, loaded, root, id);
  return { ...loaded, media: applyHeal(loaded.media, heal.media), reviews: applyReviewHeal(loaded.reviews, heal.reviews, id) };
}

export function openerDeps(store: OpenerStore): Partial<OpenProjectDeps> {
  const getDoc = () => store.getState().data;
  return {
    loadUnitFile: async (file: string, mode: UnitReadMode) => {
      const doc = getDoc();
      const known = doc ? findKnownUnit(doc.units, file) : undefined;
      if (mode === "same" && known && !isAsleep(known) && hasRootAndFile(known)) {
        const flushed = await flushUnitToDisk(String(known.id), { getDoc, flush: () => store.getState().flush() });
        if (!flushed.ok) throw new Error(flushed.why ?? "");
      }
      return (await loadUnitFile(file, mode)) as LoadedUnit;
    },
    relink: (loaded) => relinkLoaded(getDoc() ?? ({ media: [], reviews: [] } as unknown as KestrixDocument), loaded),
    pointMoved: (doc, unitId, file) => pointMovedUnit(doc, unitId, file),
    noteHomeFresh,
  };
}
