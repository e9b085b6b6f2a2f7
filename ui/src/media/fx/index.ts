// The GPU effect kit: pass builder, effect definitions, routing, packers,
// blur, grain and scaler tables, the plain-code references and the parity
// program's fixed parts. The shaders are the native engine's texts, which the
// WebGL2 engine compiles (media/engine/webgl/glsl.ts).
export * from "./passes";
export * from "./layouts";
export * from "./blur";
export * from "./noise";
export * from "./packTypes";
export * from "./defs";
export * from "./conformance";
export * from "./routing";
export * from "./pack";
export * from "./engineSummary";
export { curveNodes, runningNodes, saturationRows, hueCurves, hueRotation, huePixel, vibranceIntensity, vibrancePixel, grainOf } from "./packers/colourFamily";
export { keyChroma, spillMatrix, YUV_ROWS, CHROMA_RANGE } from "./packers/key";
export { waveTable, chromaShift, GEQ } from "./packers/distort";
export { paintRuns, atlasCell } from "./packers/paint";
export { mosaicSide } from "./packers/stylize";
export { lut as lutPass, blend as blendPass, planarAlpha, toPlanar } from "./packers/ops";
export { gblurRef, refFrame, toImage, pixelRefOf, frameRefOf, type RefFrame, type RefOptions, type Px } from "./reference";
export { RGB2YUV, scaleFilter, scaleInc, scalerPlan, scalerPasses, scalePasses, scaleRef, filterRows, yuvToRgbCoeffs, H_ALIGN, V_ALIGN, type ScaleFilter, type ScalerPlan } from "./scaler";
export { LAYER_ENTRIES, PARITY_INPUTS, parityEntries, parityInput, parityCases, largestDeviation, recordParity, type ParityResult, type InputName } from "./parity";
