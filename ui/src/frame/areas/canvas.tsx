// The canvas area: the board of the open tab's canvas page, with the page
// switcher of the object's canvases; a space's own board on a space tab;
// the empty state while nothing of the kind is open.
import { CanvasEditor } from "../../canvas";
import { libraryImports } from "../../files";
import type { KestrixDocument, Rec, WorkspaceTab } from "../../core/model/types";
import { t } from "../../core/texts";
import { DocPages } from "../../notes";
import { findObject } from "../root/tabs";
import type { PageCallbacks } from "../root/usePageCallbacks";
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";
import "./canvas.css";
import { lazy, Suspense } from "react";
import { canvasPages } from "./spaceBoards";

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

// The space view arrives with the first space opened.
const SpaceView = lazy(() => import("./SpaceView"));

/** The frame's side of a space tab: the record and where its boards are stored. */
function SpaceTabHost({ doc, space, callbacks }: { doc: KestrixDocument; space: Rec; callbacks: PageCallbacks }) {
  const spaceId = String(space.id);
  return (
    <Suspense fallback={null}>
      <SpaceView
        doc={doc}
        space={space}
        onSave={(text) => callbacks.saveBoard(spaceId, text)}
        onBoardSave={callbacks.saveBoardPage}
        onEnsureBoardPage={callbacks.ensureBoardPage}
        onOpenBoardTab={callbacks.openBoardTab}
        {...(typeof space.projectId === "string" ? libraryImports(space) : {})}
        onShowObject={callbacks.openObject}
      />
    </Suspense>
  );
}

/** The canvas page the tab shows: its chosen page when that is a canvas, else the object's first one. */
export function canvasPageOf(object: Rec, tab: WorkspaceTab): Rec | null {
  const pages = canvasPages(object);
  return pages.find((p) => p.id === tab.pageTabId) ?? pages[0] ?? null;
}

const nameOf = (page: Rec): string => (typeof page.name === "string" && page.name.trim() ? page.name : t("common.untitled"));

export interface CanvasAreaProps extends AreaEmptyProps {
  callbacks?: PageCallbacks;
  doc?: KestrixDocument;
  tab?: WorkspaceTab | null;
}

export default function CanvasArea({ callbacks, doc, tab, handoffs, ...props }: CanvasAreaProps) {
  const object = doc && tab ? findObject(doc, tab.kind, tab.objectId) : undefined;
  if (doc && tab && object && callbacks && tab.kind === "space") return <SpaceTabHost doc={doc} space={object} callbacks={callbacks} />;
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
            reviewOf={handoffs ? (itemId, sesId) => handoffs.reviewOfItem(tab, pageId, itemId, sesId) : undefined}
          />
        </div>
      </div>
    );
  }
  return <AreaEmpty area="canvas" drawing={<CanvasDrawing />} {...props} />;
}
