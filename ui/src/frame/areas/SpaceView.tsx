// A space: its own board, whose board items show the canvases of tasks and
// notes as live boards edited in place, and the picker to add them. The
// frame hands it the space and what to do with its boards.
import { useState } from "react";
import { createPortal } from "react-dom";
import { CanvasEditor } from "../../canvas";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { useCanvasHeadSlot } from "../root/areaHeadSlot";
import { SpacePicker } from "./SpacePicker";
import { spaceLinks, type LiveBoard, type RefKind } from "./spaceBoards";

export interface SpaceViewProps {
  doc: KestrixDocument;
  space: Rec;
  onSave(content: string): void;
  onBoardSave(refKind: RefKind, refId: string, pageId: string, content: string): void;
  onEnsureBoardPage(refKind: RefKind, refId: string): string | null;
  onOpenBoardTab(refKind: RefKind, refId: string, pageId: string): void;
  /** Only for a space with a project. */
  onLibraryImport?: ((files: readonly File[]) => Promise<string[]>) | undefined;
  onLibraryImportPath?: ((path: string) => Promise<string>) | undefined;
  /** Shows a task or note in the manage area. */
  onShowObject(refKind: RefKind, refId: string): void;
}

const MIN_HEIGHT = 240;

export default function SpaceView(props: SpaceViewProps) {
  const { doc, space } = props;
  const [picking, setPicking] = useState(false);
  const head = useCanvasHeadSlot();
  const spaceId = String(space.id);
  const projectId = typeof space.projectId === "string" ? space.projectId : null;
  const imports = projectId && props.onLibraryImport ? { onLibraryImport: props.onLibraryImport, ...(props.onLibraryImportPath ? { onLibraryImportPath: props.onLibraryImportPath } : {}) } : {};
  const openCanvas = (kind: RefKind, id: string, pageId: string | null) => {
    // Opening a canvas is the user's own action: an object without one gets one here.
    const page = pageId ?? props.onEnsureBoardPage(kind, id);
    if (page) props.onOpenBoardTab(kind, id, page);
  };
  const liveBoard = (b: LiveBoard) => (
    <CanvasEditor
      key={b.pageId}
      viewKey={`space:${spaceId}:${b.pageId}`}
      value={b.content}
      pageId={b.pageId}
      height={b.h}
      projectId={projectId}
      {...imports}
      compact
      embedded
      fit
      onSave={(text) => props.onBoardSave(b.kind, b.refId, b.pageId, text)}
    />
  );
  // The button lives in the frame's header; until the header is there it waits rather than cover the board.
  const add = (
    <div className="qn-space__bar">
      <button type="button" className="qn-space__add" data-space-add title={t("space.side_hint")} onClick={() => setPicking(!picking)}>
        {t("space.add")}
      </button>
      {picking && <SpacePicker doc={doc} projectId={projectId} onClose={() => setPicking(false)} onOpenCanvas={openCanvas} onShow={props.onShowObject} />}
    </div>
  );
  return (
    <div className="qn-canvas-doc" data-space={spaceId}>
      {head && createPortal(add, head)}
      <div className="qn-canvas-doc__body" style={{ minHeight: MIN_HEIGHT }}>
        <CanvasEditor
          key={spaceId}
          viewKey={`space:${spaceId}`}
          value={space.content}
          pageId={spaceId}
          name={typeof space.name === "string" && space.name.trim() ? space.name.trim() : null}
          projectId={projectId}
          {...imports}
          allowBoards
          boardLinks={spaceLinks(doc, { ensureBoardPage: props.onEnsureBoardPage, openBoardTab: props.onOpenBoardTab, liveBoard })}
          onSave={props.onSave}
        />
      </div>
    </div>
  );
}
