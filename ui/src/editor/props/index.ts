// The pure functions of the editor's animatable properties, in one entry.
// No components here: the popover and the rows import their own modules.
export * from "./keyframes";
export * from "./modifiers";
export { dampedSwing, fnv1a, hashPair, paramSeed, smoothstep, valueNoise } from "./noise";
export { springEase, type Spring } from "./spring";
export * from "./fields";
export * from "./params";
export * from "./cliptime";
export * from "./clipparams";
export { tokenize, KEYWORDS, FORBIDDEN_WORDS, PUNCTUATORS, type Token } from "./expr/tokens";
export { parseExpression, isSyntaxError, BINARY_LEVELS, ASSIGN_OPS } from "./expr/parse";
export type * from "./expr/syntax";
export { compileExpression, runExpression, DEFAULT_LIMITS, type ParseResult, type RunOptions, type RunResult } from "./expr/run";
export { expressionErrorText, expressionErrorLine } from "./expr/errors";
export { builtin, hostRecord, propertyRef, MAX_UNITS, FORBIDDEN_MEMBERS, type Value } from "./expr/values";
export * from "./expressions";
export * from "./references";
export * from "./exprcontrols";
export * from "./links/parenting";
export { rowParts, rowOf } from "./expr/rows";
export * from "./keytracks";
export * from "./links/links";
export * from "./links/panels";
export * from "./graphs";
export * from "./markers";
export * from "./presets";
