// The notes area: the navigator over every page in the overview tab, an
// object's page tree beside its open page in a task, note or work-item tab.
import type { KestrixDocument, OwnerKind, PageRecord, Rec, TabKind } from "../core/model/types";
import { uploadForOwner } from "./editor/uploadForOwner";
import { NotesNavigator } from "./NotesNavigator";
import { ObjectPagesView, selectedObjectPage } from "./ObjectPagesView";
import { findObject, isOverview, type PageCallbacks, AreaEmpty, Drawing, type AreaEmptyProps } from "../frame";
import { findPage, pageTitle } from "../core/pages";
import { usePublish } from "../assistant";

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

type Upload = (file: File) => Promise<string>;

// Work items keep their files elsewhere and projects have no document folder
// of their own: their pages, like free pages, take pictures only.
function uploadFor(owner: Rec | null, kind: OwnerKind | null): Upload | undefined {
  if (kind === "unit") return undefined;
  return uploadForOwner(kind === "task" || kind === "note" ? owner : null);
}

function pageUpload(doc: KestrixDocument, page: PageRecord): Upload | undefined {
  const kind = page.ownerKind ?? null;
  const owner = (kind === "task" || kind === "note") && page.ownerId ? (findObject(doc, kind, page.ownerId) ?? null) : null;
  return uploadFor(owner, kind);
}

/** The page the area shows for this tab, if any. */
function shownPage(doc: KestrixDocument | undefined, tab: AreaEmptyProps["tab"], object: Rec | undefined): PageRecord | null {
  if (!doc || !tab) return null;
  if (object) return selectedObjectPage(doc.pages, tab.kind as OwnerKind, tab.objectId, tab.pageTabId);
  return isOverview(tab) ? (findPage(doc.pages, tab.pageTabId) ?? null) : null;
}

export default function NotesArea(props: AreaEmptyProps & { callbacks?: PageCallbacks }) {
  const { doc, tab, callbacks } = props;
  const object = doc && tab && OBJECT_TABS.includes(tab.kind) ? findObject(doc, tab.kind, tab.objectId) : undefined;
  // The assistant is told which page is open.
  const open = shownPage(doc, tab, object);
  const noteTitle = open ? pageTitle(open) : undefined;
  usePublish(() => ({ noteTitle }), [noteTitle]);
  if (doc && tab && callbacks && object) {
    const kind = tab.kind as OwnerKind;
    const upload = uploadFor(object, kind);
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
        {...(kind === "task" || kind === "note" ? { onOpenObject: () => callbacks.openObject(kind, tab.objectId) } : {})}
      />
    );
  }
  if (doc && tab && callbacks && isOverview(tab)) {
    return (
      <NotesNavigator
        data={doc}
        activeId={tab.pageTabId}
        onSelect={callbacks.select}
        onSave={(id, patch) => callbacks.saveNotesPage(id, patch)}
        onRename={callbacks.renameNotesPage}
        onCreateChild={(id) => void callbacks.createChild(id)}
        onCreateRoot={(kind, id) => void callbacks.createRoot(kind, id)}
        onDelete={callbacks.deleteNotesPage}
        onCreateFree={(template) => void callbacks.createFree(template?.title, template?.content)}
        onAttach={callbacks.attach}
        uploadFileFor={(page) => pageUpload(doc, page)}
      />
    );
  }
  return <AreaEmpty area="notes" drawing={<NotesDrawing />} {...props} />;
}
