// A row's way into the object's notes, canvas or edit document in its area.
import type { MouseEvent } from "react";
import type { Area, KestrixDocument } from "../../core/model/types";
import { isAreaEnabled, openAreaDocument, type DocArea } from "../../core/objects";
import { t } from "../../core/texts";
import { AreaIcon } from "../../frame";

export const ROW_DOC_AREAS: readonly DocArea[] = ["notes", "canvas", "edit"];

/** What the buttons need of the document; built once per document settings, so rows stay memoised. */
export interface AreaDocAccess {
  enabled: ReadonlySet<string>;
  doc(): KestrixDocument | null;
  persist(doc: KestrixDocument): void;
}

export function areaDocAccess(data: KestrixDocument, doc: () => KestrixDocument | null, persist: (doc: KestrixDocument) => void): AreaDocAccess {
  return { enabled: new Set(ROW_DOC_AREAS.filter((a) => isAreaEnabled(data, a))), doc, persist };
}

const stop = (e: MouseEvent) => e.stopPropagation();

export function AreaDocButton({ kind, objectId, area, size = 15, access }: { kind: "task" | "note"; objectId: string; area: DocArea; size?: number; access: AreaDocAccess }) {
  if (!access.enabled.has(area)) return null;
  const open = (e: MouseEvent) => {
    e.stopPropagation();
    const doc = access.doc();
    const next = doc && openAreaDocument(doc, kind, objectId, area);
    if (next) access.persist(next);
  };
  return (
    <button
      type="button"
      className="qm-docbtn"
      data-area-doc={area}
      title={t("area.open_doc_of", { v0: t(`area.${area}`).toLowerCase() })}
      onMouseDown={stop}
      onClick={open}
      onDoubleClick={stop}
    >
      <AreaIcon area={area as Area} size={size} />
    </button>
  );
}
