// The root's status lines at the bottom centre: the passing note, the banner
// of a unit being opened (with the wake bar beneath) and the question whether
// a freshly opened unit stays in the project list.
import { useEffect, useSyncExternalStore, type ReactNode } from "react";
import type { KestrixDocument } from "../../core/model/types";
import { t, translate, useLanguage } from "../../core/texts";
import { askKeep, clearRootNote, NOTE_MS, rootStatus, type RootStatusState } from "./status";
import "./RootStatus.css";

/** Whether the unit stays in the list (true) or was opened only to look at it. */
export function setUnitAsk(doc: KestrixDocument, unitId: string, ask: boolean): KestrixDocument {
  if (!doc.units.some((u) => u.id === unitId)) return doc;
  return { ...doc, units: doc.units.map((u) => (u.id === unitId ? { ...u, ask } : u)) };
}

export interface RootStatusProps {
  store: { getState(): { data: KestrixDocument | null; persist(doc: KestrixDocument): void } };
  /** The compact wake bar shown under the opening banner. */
  wakeBar?: ReactNode;
}

const subscribe = (notify: () => void) => rootStatus.subscribe(notify);
const snapshot = (): RootStatusState => rootStatus.getState();

export function RootStatus({ store, wakeBar }: RootStatusProps) {
  useLanguage();
  const { note, opening, keep } = useSyncExternalStore(subscribe, snapshot, snapshot);
  const noteId = note?.id;

  useEffect(() => {
    if (noteId === undefined) return;
    const timer = window.setTimeout(() => clearRootNote(noteId), NOTE_MS);
    return () => window.clearTimeout(timer);
  }, [noteId]);

  const answer = (ask: boolean) => {
    if (!keep) return;
    askKeep(null);
    const { data, persist } = store.getState();
    if (!data) return;
    const next = setUnitAsk(data, keep.unitId, ask);
    if (next !== data) persist(next);
  };

  return (
    <>
      {opening !== null && (
        <div className="qn-rootline qn-rootline--opening" role="status" data-root-opening>
          <div>{`«${opening}${t("gate.opening.tail")}`}</div>
          {wakeBar}
        </div>
      )}
      {note && (
        <div className="qn-rootline qn-rootline--note" role="status" data-root-note onClick={() => clearRootNote(note.id)}>
          {note.text}
        </div>
      )}
      {keep && (
        <div className="qn-rootline qn-rootline--keep" role="dialog" data-root-keep={keep.unitId}>
          <span className="qn-rootline__text">{translate("gate.keep_q", { v0: keep.name })}</span>
          <button type="button" className="qn-rootline__btn qn-rootline__btn--main" data-keep-yes onClick={() => answer(true)}>
            {t("gate.keep_yes")}
          </button>
          <button type="button" className="qn-rootline__btn" data-keep-no onClick={() => answer(false)}>
            {t("gate.keep_no")}
          </button>
        </div>
      )}
    </>
  );
}
