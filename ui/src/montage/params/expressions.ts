// Expressions on clip parameters: attaching them to rows, evaluating them
// on every frame (result cache, circular guard, one shared time budget,
// validation, units), recording their errors for the expression field, and
// baking them into keys for export.
import type { TimelineClip } from "../clip";
import { compRate, montageSource, type Composition } from "../composition";
import { clipLength, sourceTime } from "./cliptime";
import { paramKeys, paramModifier, paramValue, registerExpressionEvaluator, setParamKeys, setParamModifier, type ClipPatch } from "./clipparams";
import { normalizeKey, type KeyValue, type Keyframe } from "./keyframes";
import type { ExprModifier, KeyframeModifier } from "./modifiers";
import { paramDescriptor } from "./params";
import { sortedKeys } from "./links/parenting";
import { referenceText } from "./references";
import { expressionEnv } from "./expr/env";
import { clearExpressionError, compositionOf, recordedError, rememberComposition, setExpressionError, type ExpressionErrorRecord } from "./expr/registry";
import { fromDisplay, isColourChannel, isColourRow, keyedValue, rowOf, rowParts } from "./expr/rows";
import { compileExpression, DEFAULT_LIMITS, runExpression } from "./expr/run";
import type { Value } from "./expr/values";

export { rememberComposition, setAllCompositions, onExpressionErrors, expressionErrorsVersion } from "./expr/registry";

const MAX_SOURCE = 20_000;
const CACHE_LIMIT = 4000;
const BUDGET_MS = 50;

// ---- attaching ----------------------------------------------------------------------

const isExpr = (m: KeyframeModifier | undefined): m is ExprModifier => m?.type === "expr";

/** Whether a row may carry an expression. */
export function canHaveExpression(clip: TimelineClip, row: string): boolean {
  if (isColourRow(clip, row)) return true;
  return rowParts(clip, row).every((p) => {
    const desc = paramDescriptor(clip, p);
    if (!desc || p === "speed" || desc.vector || isColourChannel(clip, p)) return false;
    return !(paramKeys(clip, p) ?? []).some((k) => Array.isArray(k.v));
  });
}

/** The patch that puts one "expr" modifier on every part of the row. */
export function setExpression(clip: TimelineClip, row: string, text: string, on: boolean): ClipPatch {
  const parts = rowParts(clip, row);
  let cur = clip;
  let patch: ClipPatch = {};
  parts.forEach((p, i) => {
    const m: ExprModifier = parts.length > 1 ? { type: "expr", on, src: text.slice(0, MAX_SOURCE), part: i } : { type: "expr", on, src: text.slice(0, MAX_SOURCE) };
    patch = setParamModifier(cur, p, m);
    cur = { ...cur, ...patch };
  });
  return patch;
}

/** The patch that removes the "expr" modifiers of the row's parts. */
export function removeExpression(clip: TimelineClip, row: string): ClipPatch {
  let cur = clip;
  let patch: ClipPatch = {};
  for (const p of rowParts(clip, row)) {
    if (!isExpr(paramModifier(cur, p))) continue;
    patch = setParamModifier(cur, p, undefined);
    cur = { ...cur, ...patch };
  }
  return patch;
}

/** The reference to the row itself, or "value". */
export function defaultExpressionText(clip: TimelineClip, row: string): string {
  return referenceText(clip, clip, row, compositionOf(clip.id)) ?? "value";
}

/** The first recorded error of the row's parts. */
export function expressionError(clipId: string, row: string, clip: TimelineClip): ExpressionErrorRecord | undefined {
  for (const p of rowParts(clip, row)) {
    const e = recordedError(clipId, p);
    if (e) return e;
  }
  return undefined;
}

// ---- evaluating ---------------------------------------------------------------------

interface CacheEntry {
  clip: TimelineClip;
  t: number;
  text: string;
  comp: Composition | undefined;
  value: Value;
}

const results = new Map<string, CacheEntry>();
const limitMemo = new Map<string, string>();
const evaluating = new Set<string>();
const circular = new Map<string, string>();
let deadline = 0;

type Outcome = { ok: true; value: Value } | { ok: false; error: ExpressionErrorRecord };

function validResult(v: Value, parts: number): boolean {
  const ok = (x: Value) => typeof x === "boolean" || (typeof x === "number" && Number.isFinite(x));
  if (Array.isArray(v)) return v.length >= parts && v.every(ok);
  return ok(v);
}

function runRow(clip: TimelineClip, row: string, parts: readonly string[], t: number, text: string, comp: Composition | undefined): Outcome {
  const key = `${clip.id}|${row}`;
  if (evaluating.has(key)) {
    const message = `circular reference: "${montageSource().displayName(clip)}" reads itself`;
    for (const r of evaluating) circular.set(r, message);
    return { ok: false, error: { error: message, line: 0, limit: false } };
  }
  const now = performance.now();
  if (evaluating.size === 0) deadline = now + BUDGET_MS;
  const ms = Math.max(1, deadline - now);
  evaluating.add(key);
  let r;
  try {
    r = runExpression(compileExpression(text), expressionEnv({ clip, comp, row, t }), { ...DEFAULT_LIMITS, ms });
  } finally {
    evaluating.delete(key);
  }
  const loop = circular.get(key);
  if (loop !== undefined) {
    circular.delete(key);
    return { ok: false, error: { error: loop, line: 0, limit: false } };
  }
  if (!r.ok) return { ok: false, error: { error: r.error, line: r.line, limit: r.limit === true } };
  if (!validResult(r.value, parts.length)) return { ok: false, error: { error: "result is not a number", line: 0, limit: false } };
  return { ok: true, value: r.value };
}

function toInternal(clip: TimelineClip, param: string, v: Value, index: number): number | undefined {
  const el = Array.isArray(v) ? v[index] : v;
  const n = typeof el === "boolean" ? (el ? 1 : 0) : typeof el === "number" ? el : NaN;
  const out = fromDisplay(clip, param, n);
  return Number.isFinite(out) ? out : undefined;
}

/** The parameter's value at timeline time t, in its internal unit, with its expression applied. */
export function evaluateExpressionParam(clip: TimelineClip, param: string, t: number, modifier: ExprModifier): number {
  const { row, index } = rowOf(clip, param, modifier.part);
  const parts = rowParts(clip, row);
  const fallback = keyedValue(clip, param, t);
  const text = modifier.src;
  if (limitMemo.get(`${clip.id}|${param}`) === text) return fallback;
  const comp = compositionOf(clip.id);
  const key = `${clip.id}|${row}`;
  const hit = results.get(key);
  let value: Value;
  if (hit && hit.clip === clip && hit.t === t && hit.text === text && hit.comp === comp) {
    value = hit.value;
  } else {
    const out = runRow(clip, row, parts, t, text, comp);
    if (!out.ok) {
      for (const p of parts) {
        if (out.error.limit) limitMemo.set(`${clip.id}|${p}`, text);
        setExpressionError(clip.id, p, out.error);
      }
      return fallback;
    }
    for (const p of parts) clearExpressionError(clip.id, p);
    if (results.size >= CACHE_LIMIT) results.clear();
    results.set(key, { clip, t, text, comp, value: out.value });
    value = out.value;
  }
  return toInternal(clip, param, value, index) ?? fallback;
}

/** Hooks the engine into the clip parameter layer. */
export function installExpressionEngine(): void {
  registerExpressionEvaluator(evaluateExpressionParam);
}

installExpressionEngine();

// ---- baking -------------------------------------------------------------------------

/** Linear keys of the parameter's full value at every frame of the clip's span. */
export function bakeExpressionKeys(clip: TimelineClip, param: string, fps: number): Keyframe[] {
  const start = clip.at;
  const end = start + clipLength(clip);
  const keys: Keyframe[] = [];
  for (let k = Math.floor(start * fps + 1e-6); k <= Math.ceil(end * fps - 1e-6); k++) {
    const t = Math.min(end, Math.max(start, k / fps));
    keys.push(normalizeKey({ t: sourceTime(clip, t), v: paramValue(clip, param, t) as KeyValue, ki: "lin" }));
  }
  return sortedKeys(keys);
}

const bakeRate = (comp: Composition | undefined) => Math.max(1, compRate(comp));

function exprParams(clip: TimelineClip): string[] {
  return Object.keys(clip.kfMod ?? {}).filter((p) => isExpr(paramModifier(clip, p)));
}

/** The composition with every enabled expression baked into keys and every expression removed. */
export function bakeAllExpressions(comp: Composition): Composition {
  rememberComposition(comp);
  const fps = bakeRate(comp);
  // Every clip is baked against the composition as it was, since expressions read each other.
  const baked = comp.clips.map((clip) => {
    let out = clip;
    for (const p of exprParams(clip)) {
      if (paramModifier(clip, p)?.on) out = { ...out, ...setParamKeys(out, p, bakeExpressionKeys(clip, p, fps)) };
      out = { ...out, ...setParamModifier(out, p, undefined) };
    }
    return out;
  });
  return { ...comp, clips: baked };
}

/** Bakes the row's enabled expressions into keys and switches every part's expression off. */
export function convertExpressionToKeys(clip: TimelineClip, row: string, comp: Composition | undefined): ClipPatch {
  const parts = rowParts(clip, row);
  if (!parts.every((p) => isExpr(paramModifier(clip, p)))) return {};
  if (comp) rememberComposition(comp);
  const fps = bakeRate(comp);
  let cur = clip;
  let patch: ClipPatch = {};
  for (const p of parts) {
    const m = paramModifier(clip, p) as ExprModifier;
    const step = { ...(m.on ? setParamKeys(cur, p, bakeExpressionKeys(clip, p, fps)) : {}), ...setParamModifier(cur, p, { ...m, on: false }) };
    patch = { ...patch, ...step };
    cur = { ...cur, ...step };
  }
  return patch;
}
