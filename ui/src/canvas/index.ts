// The canvas area as other parts of the interface see it. Inside, model/
// holds the stored board (its record, readers, tree, load steps, mask health
// and the editor's document state), geometry/ the paths and shapes, masks/
// the vector and item masks, board/ the editor (view, tools, gestures,
// snapping, keys) and draw/ the drawing of the board; each later part of
// the board gets a folder of its own beside them.
export type { Box, CanvasDoc, CanvasItem, ItemMask, Paint, PathNode } from "./model/types";
export { loadBoard, boardText, type Loaded } from "./model/load";
export { stripCanvasDataUrls, stripContentDataUrls } from "./model/stripDataUrls";
export { itemBounds } from "./model/tree";
export { itemBox } from "./model/readers";
export * from "./bridge";
export { shapeOutline } from "./geometry/shapes";
export { createBoardState, type BoardState } from "./model/docState";
export { LazyCanvasEditor as CanvasEditor, loadCanvasEditor } from "./board/lazy";
export type { CanvasEditorProps, CanvasPagesActions, LibraryImportOptions } from "./board/CanvasEditor";
export type { BoardLinks, ResolvedBoard } from "./model/boardResolver";
export type { ItemReview, ReviewPin } from "./board/itemMenu";
export { BOARD_REF_TYPE } from "./picture/dropPlan";
export { setBoardSlots } from "./board/slots";
export { setDrawSlots } from "./draw/slots";
export { addEffect, defaultEffect } from "./effects/records";
export { setInspectorSlots, type InspectorSlots } from "./inspector/slots";
export { genNodeRunner, type GenNodeRunner } from "./runs/runner";

import { provideNotesRender } from "./export/notesRender";
provideNotesRender();
