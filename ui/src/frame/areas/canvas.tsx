// The canvas area: the board of the open tab's canvas page, with the page
// switcher of the object's canvases; a space's own board on a space tab;
// the empty state while nothing of the kind is open.
import { CanvasEditor } from "../../canvas";
import { importFilesInto, importPathInto, moveMediaInto } from "../../files";
import type { KestrixDocument, Rec, WorkspaceTab } from "../../core/model/types";
import { t } from "../../core/texts";
import { DocPages } from "../../notes";
import { findObject } from "../root/tabs";
import type { PageCallbacks } from "../root/usePageCallbacks";
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";
import "./canvas.css";
import { useState } from "react";
import { SpacePicker } from "./SpacePicker";
import { canvasPages, spaceLinks, type RefKind } from "./spaceBoards";

function CanvasDrawing() {
  return (
    <Drawing>
      <circle className="qn-empty__tint" cx="60" cy="60" r="46" />
      <rect className="qn-empty__fill" x="20" y="26" width="80" height="64" rx="6" />
      <circle className="qn-empty__accent" cx="44" cy="46" r="7" />
      <path d="m22 82 22-20 14 12 14-16 26 24" />
      <path className="qn-empty__accent" d="M84 98h14M91 91v14" />
    </Drawing>
  );
}

/** A space: its own board, whose board items show the canvases of tasks and notes, and the picker to add them. */
function SpaceView({ doc, space, spaceId, callbacks }: { doc: KestrixDocument; space: Rec; spaceId: string; callbacks: PageCallbacks }) {
  const [picking, setPicking] = useState(false);
  const projectId = typeof space.projectId === "string" ? space.projectId : null;
  const openCanvas = (kind: RefKind, id: string, pageId: string | null) => {
    const page = pageId ?? callbacks.ensureBoardPage(kind, id);
    if (page) callbacks.openBoardTab(kind, id, page);
  };
  return (
    <div className="qn-canvas-doc">
      <div className="qn-space__bar">
        <button type="button" className="qn-space__add" data-space-add title={t("space.side_hint")} onClick={() => setPicking(!picking)}>
          {t("space.add")}
        </button>
        {picking && <SpacePicker doc={doc} projectId={projectId} onClose={() => setPicking(false)} onOpenCanvas={openCanvas} onShow={(kind, id) => callbacks.openObject(kind, id)} />}
      </div>
      <div className="qn-canvas-doc__body">
        <CanvasEditor
          key={spaceId}
          viewKey={`space:${spaceId}`}
          value={space.board}
          pageId={spaceId}
          projectId={projectId}
          {...(projectId ? libraryImports(space) : {})}
          allowBoards
          boardLinks={spaceLinks(doc, { ensureBoardPage: callbacks.ensureBoardPage, openBoardTab: callbacks.openBoardTab })}
          onSave={(text) => callbacks.saveBoard(spaceId, text)}
        />
      </div>
    </div>
  );
}

/** The canvas page the tab shows: its chosen page when that is a canvas, else the object's first one. */
export function canvasPageOf(object: Rec, tab: WorkspaceTab): Rec | null {
  const pages = canvasPages(object);
  return pages.find((p) => p.id === tab.pageTabId) ?? pages[0] ?? null;
}

const nameOf = (page: Rec): string => (typeof page.name === "string" && page.name.trim() ? page.name : t("common.untitled"));

/** The media import of the object the board belongs to: its project's library. */
export function libraryImports(object: Rec) {
  return {
    onLibraryImport: async (files: readonly File[]) => (await importFilesInto(object, files)).map((row) => String(row.id)),
    onLibraryImportPath: (path: string) => importPathInto(object, path),
    onLibraryMove: (mediaId: string, folder: readonly string[]) => moveMediaInto(object, mediaId, folder),
  };
}

export interface CanvasAreaProps extends AreaEmptyProps {
  callbacks?: PageCallbacks;
  doc?: KestrixDocument;
  tab?: WorkspaceTab | null;
}

export default function CanvasArea({ callbacks, doc, tab, handoffs, ...props }: CanvasAreaProps) {
  const object = doc && tab ? findObject(doc, tab.kind, tab.objectId) : undefined;
  if (doc && tab && object && callbacks && tab.kind === "space") return <SpaceView doc={doc} space={object} spaceId={tab.objectId} callbacks={callbacks} />;
  const page = object && tab ? canvasPageOf(object, tab) : null;
  if (doc && tab && object && page && callbacks) {
    const pageId = String(page.id);
    const word = t("area.canvas");
    return (
      <div className="qn-canvas-doc">
        <DocPages
          pages={canvasPages(object).map((p) => ({ id: String(p.id), name: nameOf(p) }))}
          activeId={pageId}
          onSelect={callbacks.select}
          onAdd={() => void callbacks.addPage("canvas", word)}
          onRename={callbacks.rename}
          onDelete={(id) => callbacks.deletePage(id, "canvas")}
        />
        <div className="qn-canvas-doc__body">
          <CanvasEditor
            key={`${tab.objectId}:${pageId}`}
            viewKey={`page:${tab.objectId}:${pageId}`}
            value={page.content}
            pageId={pageId}
            name={typeof page.name === "string" && page.name.trim() ? page.name.trim() : null}
            projectId={typeof object.projectId === "string" ? object.projectId : null}
            {...libraryImports(object)}
            ownerId={typeof object.id === "string" ? object.id : null}
            onSave={(text) => callbacks.saveContent(pageId, text)}
            canvasPages={{ add: () => void callbacks.addPage("canvas", word), remove: canvasPages(object).length > 1 ? () => callbacks.deletePage(pageId, "canvas") : undefined }}
            onSendFrameToEdit={handoffs ? (frame, items) => handoffs.sendFrameToEdit(tab, pageId, frame, items) : undefined}
            onUnlinkFrame={handoffs ? (frame) => handoffs.unlinkFrame(tab, pageId, frame) : undefined}
            onSendToReview={handoffs ? (shots) => handoffs.sendToReview(tab, pageId, shots) : undefined}
            reviewOf={handoffs ? (itemId) => handoffs.reviewOfItem(tab, pageId, itemId) : undefined}
          />
        </div>
      </div>
    );
  }
  return <AreaEmpty area="canvas" drawing={<CanvasDrawing />} {...props} />;
}
