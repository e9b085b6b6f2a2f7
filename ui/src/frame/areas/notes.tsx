// The notes area: an object's page tree beside its open page in a task,
// note or work-item tab; the empty state elsewhere for now.
import type { OwnerKind, TabKind } from "../../core/model/types";
import { uploadForOwner } from "../../notes/editor/uploadForOwner";
import { ObjectPagesView } from "../../notes/ObjectPagesView";
import { findObject } from "../root/tabs";
import type { PageCallbacks } from "../root/usePageCallbacks";
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";

function NotesDrawing() {
  return (
    <Drawing>
      <circle className="qn-empty__tint" cx="60" cy="62" r="44" />
      <path className="qn-empty__fill" d="M34 22h38l16 16v58a4 4 0 0 1-4 4H34a4 4 0 0 1-4-4V26a4 4 0 0 1 4-4Z" />
      <path d="M72 22v16h16" />
      <path d="M42 52h34M42 62h34M42 72h22" />
      <path className="qn-empty__accent" d="m78 70 14-14 6 6-14 14-8 2Z" />
    </Drawing>
  );
}

const OBJECT_TABS: readonly TabKind[] = ["task", "note", "unit"];

export default function NotesArea(props: AreaEmptyProps & { callbacks?: PageCallbacks }) {
  const { doc, tab, callbacks } = props;
  const object = doc && tab && OBJECT_TABS.includes(tab.kind) ? findObject(doc, tab.kind, tab.objectId) : undefined;
  if (doc && tab && callbacks && object) {
    const kind = tab.kind as OwnerKind;
    // Work items keep their files elsewhere; their pages take pictures only.
    const upload = kind === "unit" ? undefined : uploadForOwner(object);
    return (
      <ObjectPagesView
        key={tab.id}
        object={object}
        ownerKind={kind}
        pages={doc.pages}
        activeId={tab.pageTabId}
        onSelect={callbacks.select}
        onSave={(id, patch) => callbacks.saveNotesPage(id, patch)}
        onRename={callbacks.renameNotesPage}
        onCreateChild={(id) => void callbacks.createChild(id)}
        onCreateRoot={() => void callbacks.createRoot(kind, tab.objectId)}
        onDelete={callbacks.deleteNotesPage}
        {...(upload ? { uploadFile: upload } : {})}
      />
    );
  }
  return <AreaEmpty area="notes" drawing={<NotesDrawing />} {...props} />;
}
