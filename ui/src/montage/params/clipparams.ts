// A clip's animated parameters: their values at a timeline time, the clamps
// applied when they are put into the clip, and the editing operations. Every
// operation is a pure function of the clip that returns a patch; the caller
// merges it through the document store as one undoable step.
import type { TimelineClip } from "../clip";
import { clampSpeed, clipLength, sourceTime, speedAt, timelineTime } from "./cliptime";
import { paramFieldSource } from "./fields";
import {
  evalKeys,
  findKey,
  nextKeyTime,
  normalizeKey,
  prevKeyTime,
  removeKey,
  removeKeys,
  setKey,
  setKeysHold,
  setKeysKind,
  shiftKeys,
  type KeyKind,
  type KeyList,
  type KeyValue,
  type Keyframe,
} from "./keyframes";
import { modifierValue, modifierVelocity, normalizeModifier, type ExprModifier, type KeyframeModifier, type ModifierContext } from "./modifiers";
import { paramSeed } from "./noise";
import { builtinOrder, BUILTIN_PARAMS, paramDescriptor, pseudoParams, setStatic, staticValue, type ParamKind } from "./params";

export type ClipPatch = Partial<TimelineClip>;

// ---- the switch and the hook -------------------------------------------------------

let autoKey = false;

/** Auto-key mode: one switch for the whole editor, off at start. */
export function setAutoKey(on: boolean): void {
  autoKey = on;
}

export function autoKeyOn(): boolean {
  return autoKey;
}

/** Evaluates a parameter driven by an expression; undefined when it gives no value. */
export type ExpressionEvaluator = (clip: TimelineClip, param: string, t: number, modifier: ExprModifier) => KeyValue | undefined;

let evaluator: ExpressionEvaluator | undefined;

/** The expression engine registers itself here; undefined removes it. */
export function registerExpressionEvaluator(fn: ExpressionEvaluator | undefined): void {
  evaluator = fn;
}

// ---- reading ---------------------------------------------------------------------------

export function paramKeys(clip: TimelineClip, param: string): KeyList | undefined {
  const keys = clip.kf?.[param];
  return keys && keys.length > 0 ? keys : undefined;
}

// Stored modifiers are normalised on read, once per stored object.
const normalised = new WeakMap<object, KeyframeModifier | null>();

export function paramModifier(clip: TimelineClip, param: string): KeyframeModifier | undefined {
  const raw = clip.kfMod?.[param];
  if (!raw || typeof raw !== "object") return undefined;
  let m = normalised.get(raw);
  if (m === undefined) {
    m = normalizeModifier(raw) ?? null;
    normalised.set(raw, m);
  }
  return m ?? undefined;
}

/** The clip's `kfMod` normalised entry by entry, kept to the parameters the clip has; nothing when empty. */
export function normalizeKfMod(clip: TimelineClip, raw: unknown): Record<string, KeyframeModifier> | null {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  const out: Record<string, KeyframeModifier> = {};
  for (const [param, m] of Object.entries(raw as Record<string, unknown>)) {
    const n = normalizeModifier(m);
    if (n && paramDescriptor(clip, param)) out[param] = n;
  }
  return Object.keys(out).length > 0 ? out : null;
}

function sourceSpan(clip: TimelineClip): { t0: number; t1: number } {
  const a = sourceTime(clip, clip.at);
  const b = sourceTime(clip, clip.at + clipLength(clip));
  return { t0: Math.min(a, b), t1: Math.max(a, b) };
}

function contextOf(clip: TimelineClip, param: string, still: KeyValue): ModifierContext {
  return { still: typeof still === "number" ? still : 0, seed: paramSeed(clip.id, param), ...sourceSpan(clip) };
}

/** The parameter's value at timeline time t: keys at the source time, the modifier or expression applied. */
export function paramValue(clip: TimelineClip, param: string, t: number): KeyValue {
  const keys = paramKeys(clip, param);
  const mod = paramModifier(clip, param);
  const on = mod?.on ? mod : undefined;
  if (!keys && !on) return staticValue(clip, param);
  if (on?.type === "expr" && evaluator) {
    const v = evaluator(clip, param, t, on);
    if (v !== undefined) return v;
  }
  const u = sourceTime(clip, t);
  const still = staticValue(clip, param);
  if (!on) return evalKeys(keys, u) ?? still;
  if (keys && Array.isArray(keys[0]!.v)) return evalKeys(keys, u) ?? still;
  return modifierValue(keys, on, u, contextOf(clip, param, still));
}

/** The rate of change per second of timeline. */
export function paramVelocity(clip: TimelineClip, param: string, t: number, h = 1 / 240): number {
  const keys = paramKeys(clip, param);
  const mod = paramModifier(clip, param);
  if (!keys && !mod) return 0;
  const u = sourceTime(clip, t);
  const still = staticValue(clip, param);
  const v = modifierVelocity(keys, mod, u, contextOf(clip, param, still), h);
  return v * speedAt(clip, u) * (clip.reverse ? -1 : 1);
}

/** A value as it may be put into the clip. */
export function clampParam(clip: TimelineClip, param: string, v: KeyValue): KeyValue {
  if (Array.isArray(v)) return v;
  switch (param) {
    case "opacity":
      return Math.min(1, Math.max(0, v));
    case "scale":
    case "scaleY":
      return Math.max(0.01, v);
    case "volume":
      return Math.max(0, v);
  }
  const desc = param.includes(":") ? paramDescriptor(clip, param) : undefined;
  if (!desc?.clamp) return v;
  return Math.min(desc.hi ?? Infinity, Math.max(desc.lo ?? -Infinity, v));
}

/** The clip with every animated parameter replaced by its clamped value at t. */
export function clipAt(clip: TimelineClip, t: number): TimelineClip {
  let out: TimelineClip = clip;
  for (const param of animatedParams(clip)) {
    const v = clampParam(clip, param, paramValue(clip, param, t));
    out = { ...out, ...setStatic(out, param, v) };
  }
  const gen = out.gen;
  const text = gen ? paramFieldSource().generatorText?.(gen, sourceTime(clip, t)) : undefined;
  if (gen && text !== undefined) out = { ...out, gen: { ...gen, text } };
  return out;
}

function byBuiltinOrder(ids: Iterable<string>): string[] {
  const list = [...new Set(ids)];
  const rank = (id: string) => {
    const i = builtinOrder(id);
    return i < 0 ? BUILTIN_PARAMS.length : i;
  };
  return list.map((id, i) => ({ id, i })).sort((a, b) => rank(a.id) - rank(b.id) || a.i - b.i).map((e) => e.id);
}

/** Parameters with keys or a modifier, built-ins first in their order; unknown ones skipped. */
export function animatedParams(clip: TimelineClip): string[] {
  const ids: string[] = [];
  for (const [param, keys] of Object.entries(clip.kf ?? {})) if (keys && keys.length > 0) ids.push(param);
  for (const param of Object.keys(clip.kfMod ?? {})) if (paramModifier(clip, param)) ids.push(param);
  return byBuiltinOrder(ids).filter((id) => paramDescriptor(clip, id) !== undefined);
}

export interface PropertyEntry {
  id: string;
  label: string;
  group: string;
  on: boolean;
}

/** The parameters offered for animation: the animated ones, the built-ins of the kind, the pseudo ones. */
export function propertyList(clip: TimelineClip, kind: ParamKind): PropertyEntry[] {
  const animated = new Set(animatedParams(clip));
  const ids = [...animated];
  for (const b of BUILTIN_PARAMS) if (b.kind === kind && (b.id !== "remap" || paramKeys(clip, "remap"))) ids.push(b.id);
  if (kind === "video") ids.push(...pseudoParams(clip));
  const out: PropertyEntry[] = [];
  const seen = new Set<string>();
  for (const id of ids) {
    if (seen.has(id)) continue;
    const desc = paramDescriptor(clip, id);
    if (!desc || (desc.kind !== kind && !id.includes(":"))) continue;
    seen.add(id);
    out.push({ id, label: desc.label, group: desc.group, on: animated.has(id) });
  }
  return out;
}

export interface AnimatedRow {
  param: string;
  label: string;
  short: string;
  colour: string;
  vector: boolean;
  modifier: KeyframeModifier | undefined;
  /** The keys with their timeline times as `tl`. */
  keys: (Keyframe & { tl: number })[];
}

export function animatedRows(clip: TimelineClip): AnimatedRow[] {
  return animatedParams(clip).map((param) => {
    const desc = paramDescriptor(clip, param)!;
    return {
      param,
      label: desc.label,
      short: desc.short,
      colour: desc.colour,
      vector: desc.vector === true,
      modifier: paramModifier(clip, param),
      keys: (paramKeys(clip, param) ?? []).map((k) => ({ ...k, tl: timelineTime(clip, k.t) })),
    };
  });
}

// ---- editing -----------------------------------------------------------------------------

/** The patch that stores a parameter's list; an empty list, and an empty map, become nothing. */
export function setParamKeys(clip: TimelineClip, param: string, list: KeyList | undefined): ClipPatch {
  const kf: Record<string, Keyframe[]> = { ...(clip.kf ?? {}) };
  if (list && list.length > 0) kf[param] = [...list];
  else delete kf[param];
  return { kf: Object.keys(kf).length > 0 ? kf : null };
}

export function setParamModifier(clip: TimelineClip, param: string, modifier: KeyframeModifier | undefined): ClipPatch {
  const kfMod: Record<string, KeyframeModifier> = { ...(clip.kfMod ?? {}) };
  if (modifier) kfMod[param] = modifier;
  else delete kfMod[param];
  return { kfMod: Object.keys(kfMod).length > 0 ? kfMod : null };
}

/** The keys removed, and the value the parameter had at t kept as its static value. */
function dropKeys(clip: TimelineClip, param: string, list: KeyList | undefined, settle: KeyValue): ClipPatch {
  const patch = setParamKeys(clip, param, list);
  return list && list.length > 0 ? patch : { ...patch, ...setStatic(clip, param, settle) };
}

export function startAnimating(clip: TimelineClip, param: string, t: number): ClipPatch | undefined {
  if (paramKeys(clip, param)) return undefined;
  return setParamKeys(clip, param, [normalizeKey({ t: sourceTime(clip, t), v: staticValue(clip, param) })]);
}

export function setParamValue(clip: TimelineClip, param: string, t: number, v: KeyValue): ClipPatch {
  const keys = paramKeys(clip, param);
  const u = sourceTime(clip, t);
  if (keys) return setParamKeys(clip, param, setKey(keys, u, v));
  if (autoKey && param !== "speed" && paramDescriptor(clip, param)) return setParamKeys(clip, param, [normalizeKey({ t: u, v })]);
  return setStatic(clip, param, v);
}

export function toggleKey(clip: TimelineClip, param: string, t: number): ClipPatch | undefined {
  const keys = paramKeys(clip, param);
  if (!keys) return startAnimating(clip, param, t);
  const u = sourceTime(clip, t);
  if (findKey(keys, u) < 0) return setParamKeys(clip, param, setKey(keys, u, paramValue(clip, param, t)));
  return dropKeys(clip, param, removeKey(keys, u), paramValue(clip, param, t));
}

export function stopAnimating(clip: TimelineClip, param: string, t: number): ClipPatch {
  return dropKeys(clip, param, undefined, paramValue(clip, param, t));
}

export function keyAt(clip: TimelineClip, param: string, t: number): Keyframe | undefined {
  const keys = paramKeys(clip, param);
  const i = findKey(keys, sourceTime(clip, t));
  return i >= 0 ? keys![i] : undefined;
}

export const hasKeyAt = (clip: TimelineClip, param: string, t: number): boolean => keyAt(clip, param, t) !== undefined;

/** The timeline time of the previous (direction < 0) or next key. */
export function adjacentKey(clip: TimelineClip, param: string, t: number, direction: number): number | undefined {
  const keys = paramKeys(clip, param);
  const u = sourceTime(clip, t);
  const earlier = (direction < 0) !== (clip.reverse === true);
  const k = earlier ? prevKeyTime(keys, u) : nextKeyTime(keys, u);
  return k === undefined ? undefined : timelineTime(clip, k);
}

/** Moves keys (source times) by a timeline distance. */
export function moveKeys(clip: TimelineClip, param: string, times: readonly number[], dt: number): ClipPatch {
  const d = dt * clampSpeed(clip.speed) * (clip.reverse ? -1 : 1);
  return setParamKeys(clip, param, shiftKeys(paramKeys(clip, param), times, d));
}

export function deleteKeys(clip: TimelineClip, param: string, times: readonly number[], t: number): ClipPatch {
  const keys = paramKeys(clip, param);
  const settle = Number.isFinite(t) ? paramValue(clip, param, t) : (keys?.[0]?.v ?? staticValue(clip, param));
  return dropKeys(clip, param, removeKeys(keys, times), settle);
}

/** Chains patches over a clip, each step seeing the ones before. */
export function chainPatches(clip: TimelineClip, steps: readonly ((cur: TimelineClip) => ClipPatch)[]): ClipPatch {
  let cur = clip;
  let patch: ClipPatch = {};
  for (const step of steps) {
    const p = step(cur);
    patch = { ...patch, ...p };
    cur = { ...cur, ...p };
  }
  return patch;
}

/** Writes several lists at once; an emptied parameter keeps its value at t. */
export function replaceKeys(clip: TimelineClip, lists: Readonly<Record<string, KeyList | undefined>>, t: number): ClipPatch {
  let patch: ClipPatch = {};
  let cur = clip;
  for (const [param, list] of Object.entries(lists)) {
    const step = dropKeys(cur, param, list, paramValue(clip, param, t));
    patch = { ...patch, ...step };
    cur = { ...cur, ...step };
  }
  return patch;
}

export function setClipKeysHold(clip: TimelineClip, param: string, times: readonly number[], on: boolean): ClipPatch {
  return setParamKeys(clip, param, setKeysHold(paramKeys(clip, param), times, on));
}

export function setClipKeysKind(clip: TimelineClip, param: string, times: readonly number[], kind: KeyKind): ClipPatch {
  return setParamKeys(clip, param, setKeysKind(paramKeys(clip, param), times, kind));
}

export type KeyShape = "num" | "path" | "curve";

export interface CopiedKeys {
  param: string;
  shape: KeyShape;
  label: string;
  /** Times relative to the earliest copied key. */
  keys: Keyframe[];
}

function shapeOf(clip: TimelineClip, param: string): KeyShape | undefined {
  const desc = paramDescriptor(clip, param);
  if (!desc) return undefined;
  return desc.vector ? (desc.shape ?? "path") : "num";
}

export function copyKeys(clip: TimelineClip, param: string, times: readonly number[]): CopiedKeys | undefined {
  const shape = shapeOf(clip, param);
  const picked = (paramKeys(clip, param) ?? []).filter((k) => times.some((t) => Math.abs(k.t - t) <= 1e-6));
  if (!shape || picked.length === 0) return undefined;
  const t0 = picked[0]!.t;
  return { param, shape, label: paramDescriptor(clip, param)!.label, keys: picked.map((k) => ({ ...k, t: k.t - t0 })) };
}

export function pasteKeys(clip: TimelineClip, param: string, copied: CopiedKeys, t: number): ClipPatch | undefined {
  const shape = shapeOf(clip, param);
  if (!shape || (shape !== copied.shape && param !== copied.param)) return undefined;
  const u = sourceTime(clip, t);
  let keys = paramKeys(clip, param);
  for (const k of copied.keys) keys = setKey(keys, u + k.t, k.v, { ki: k.ki, eo: k.eo, ei: k.ei });
  return setParamKeys(clip, param, keys);
}

/** Position shows as one "xy" row unless the clip keeps x and y apart. */
export function positionRows(clip: TimelineClip): string[] {
  return clip.sepXY ? ["x", "y"] : ["xy"];
}

/** `sepXY` is stored only while it is on. */
export function toggleSepXY(clip: TimelineClip): ClipPatch {
  return { sepXY: clip.sepXY ? undefined : true } as ClipPatch;
}

/** The counter runs from 0 at the start of the source stretch to 100 at its end. */
export function counterKeys(clip: TimelineClip): ClipPatch {
  const a = clip.in;
  const b = typeof clip.out === "number" && Number.isFinite(clip.out) ? clip.out : a + 1;
  const [from, to] = clip.reverse ? [b, a] : [a, b];
  return setParamKeys(clip, "gen:prog", [normalizeKey({ t: from, v: 0, ki: "bez" }), normalizeKey({ t: to, v: 100, ki: "bez" })].sort((x, y) => x.t - y.t));
}
