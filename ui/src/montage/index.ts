// The montage model and its edits, in one entry without components: later
// editor parts and the checks import it, and it runs outside a page.
export * from "./types";
export { normalizeClip, normalizeComposition, normalizeTrack, normalizeSource, normalizeBg, defaultTracks } from "./normalize";
export * from "./cliptime";
export { fillRanks, renumberRanks, rerankMoved, layoutLanes, dropEmptyAutoTracks, displayTracks } from "./stacking";
export { normalizeTimeline, pruneTransitions, type Normalized } from "./normalizer";
export * from "./project";
export * from "./snapping";
export * from "./session";
export * from "./ops/clips";
export * from "./ops/delete";
export * from "./ops/move";
export * from "./ops/transitions";
export * from "./ops/buffer";
export * from "./ops/nesting";
export * from "./ops/soundSync";
export * from "./ops/clipProps";
export * from "./ops/structure";
export * from "./ops/edits";
export * from "./ops/layers";
export * from "./ops/precompose";
export * from "./ops/media";
export * from "./ops/format";
export * from "./ops/adjustDrag";
export * from "./ops/timeRemap";
export { idSet, clipIdSet, clipsIn } from "./idSet";
