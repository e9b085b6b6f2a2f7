// The canvas area as other parts of the interface see it.
export type { Box, CanvasDoc, CanvasItem, ItemMask, Paint, PathNode } from "./model/types";
export { loadBoard, boardText, type Loaded } from "./model/load";
export { stripCanvasDataUrls, stripContentDataUrls } from "./model/stripDataUrls";
export { itemBounds } from "./model/tree";
export { shapeOutline } from "./geometry/shapes";
export { createBoardState, type BoardState } from "./model/docState";
export { exposeCanvasForTests } from "./testHook";
