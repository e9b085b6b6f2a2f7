// What other areas use of the board when a frame leaves it.
export { frameContent, itemsInFrame, itemsByOverlap, isContainer } from "./frameItems";
export type { FrameContent } from "./frameItems";
export { itemKind, pictureSourceOf, unsupportedFeatures } from "./features";
export type { BridgeKind } from "./features";
export { frameToComposition, compNameOf } from "./frameToComposition";
export type { ConvertOptions } from "./frameToComposition";
