// The effects, generators, masks, mattes, blend modes, audio
// effects and the frame description, in one entry without components.
import "./audio";
import { installEffectFields } from "./fieldSource";

export * from "./types";
export * from "./colour";
export * from "./registry";
export * from "./search";
export * from "./blend";
export * from "./mattes";
export * from "./masks";
export * from "./audio";
export * from "./generators";
export * from "./frameDesc";
export * from "./pageFilters";
export * from "./tools";
export * from "./stylePresets";
export { vignetteRaster } from "./vignette";
export { dirblurOffsets } from "./filters";

installEffectFields();
