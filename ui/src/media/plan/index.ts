// The frame planner: frame descriptions into compiled frames for the render engine.
export { compileFrame, outputSize, type CompileOptions } from "./compile";
export { packFrame, serialiseFrame, FORMAT_VERSION, type PackedFrame } from "./pack";
export { routeCheck, type RouteCheck } from "./route";
export { parseBackground, type Rgba } from "./background";
export { transformAffine, DEGENERATE, type Affine, type Placement } from "./affine";
export { fitSize, rdiv } from "./layer";
export { tempBase, TEMP_BASE } from "./frameState";
export * from "./types";
export { FB_HOLD, REVIEW_FPS, envOf, fbRoute, frameGradeFx, reviewDoc, reviewFrameDesc, reviewScale, splitFx, type FxSplit, type ReviewKind } from "./review";
export { planMontage, layersAttr, PENDING_FRAMES, type MontageViewProps, type PlanAnswer } from "./planMontage";
export { colourOf, scaleOf, montageEnv, dryEnv, StuckHold, Uploads, type MontageComp } from "./montageEnv";
export { engineLink, useEngineLink, engineReadyNow, type EngineLink } from "./engineLink";
export { fxImagesOf, genRaster, matteRaster, legacyRaster, legacyCtx, legacyId } from "./rasters";
export { planReview, fbLegacyCtx, fbLegacyId, REVIEW_FAILS, PENDING_MS, type ReviewProps, type ReviewAnswer } from "./planReview";
export { engineStateNow } from "./engineLink";
