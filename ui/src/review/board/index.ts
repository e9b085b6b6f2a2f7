// The works board of still sessions.
export { BoardView, type BoardViewProps, type HandedPress } from "./BoardView";
export { WorksStrip } from "./WorksStrip";
export { frameGroups, isBackground, isFramed, worksOf, groupOf, type FrameGroup } from "./groups";
export { boardTiles, fitView, moveItem, moveTile, reorderByRows, resetGrid, tileBounds, zoomBoard, isClick, type Tile } from "./tiles";
export { boardForExchange, hotFromFrames, mergeReceivedBoard, itemKey } from "./exchange";
export { boardOrder, workTabs, workName, type WorkTab } from "./workTabs";
