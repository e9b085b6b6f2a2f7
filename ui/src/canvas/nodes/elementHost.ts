// The page's side of element-set changes made on a board: the main document
// of the application store, and the board's undo for the change.
import type { KestrixDocument } from "../../core/model/types";
import { appStore } from "../../core/store/appStore";
import type { BoardEditor } from "../board/editor";
import type { CanvasItem } from "../model/types";
import type { AddHost } from "./elementAdd";
import { pagePorts } from "./elementDrop";
import { elementStep, type DocPort } from "./elementSteps";
import { elementsNodeOf } from "./tagContext";

export const mainDoc: DocPort = { get: () => appStore.getState().data, put: (d) => appStore.getState().persist(d) };

/** A change of the sets from node `nodeId`, with its fields, as one step of the board: the refusal's key, or null. */
export function boardSetsStep(editor: BoardEditor, nodeId: string) {
  return (next: KestrixDocument, patch?: Partial<CanvasItem>): string | null => {
    const before = mainDoc.get();
    if (!before) return "el.no_project";
    const target = { projectId: editor.imports.projectId, items: editor.doc().items, commitSide: editor.commitSide };
    return elementStep(target, before, next, mainDoc, patch && { id: nodeId, fields: patch });
  };
}

/** Adds into elements node `nodeId` of the editor's board, as it stands now. */
export function boardAddHost(editor: BoardEditor, nodeId: string): AddHost {
  const node = editor.doc().items.find((i) => i.id === nodeId);
  return {
    projectId: editor.imports.projectId,
    node: node ? elementsNodeOf(node) : {},
    doc: mainDoc.get,
    put: mainDoc.put,
    step: boardSetsStep(editor, nodeId),
    ports: pagePorts(editor.imports),
  };
}
