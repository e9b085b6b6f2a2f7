// The animatable parameters of a clip: the built-in ones, the pseudo
// parameters that address a numeric field of the clip's effects, masks,
// generator or text animators, their descriptors and display units, and
// their values without animation.
import { t } from "../../core/texts";
import type { ClipObject, TimelineClip } from "../clip";
import { paramFieldSource, type FieldSpec, type FieldTable, type UnitKind } from "./fields";

export type ParamKind = "video" | "audio";

export interface BuiltinParam {
  id: string;
  labelKey: string;
  kind: ParamKind;
  dflt: number;
  colour: string;
}

/** In their fixed order, which also orders every list of a clip's animated parameters. */
export const BUILTIN_PARAMS: readonly BuiltinParam[] = [
  { id: "ax", labelKey: "prop.anchor_x", kind: "video", dflt: 0, colour: "#B08A5B" },
  { id: "ay", labelKey: "prop.anchor_y", kind: "video", dflt: 0, colour: "#8AB05B" },
  { id: "x", labelKey: "prop.position_x", kind: "video", dflt: 0, colour: "#7A8FD4" },
  { id: "y", labelKey: "prop.position_y", kind: "video", dflt: 0, colour: "#5BA9A9" },
  { id: "scale", labelKey: "prop.scale_x", kind: "video", dflt: 1, colour: "#5BA97C" },
  { id: "scaleY", labelKey: "prop.scale_y", kind: "video", dflt: 1, colour: "#4B9E93" },
  { id: "rot", labelKey: "prop.rotation", kind: "video", dflt: 0, colour: "#D47EA9" },
  { id: "opacity", labelKey: "prop.opacity", kind: "video", dflt: 1, colour: "#9B7ED4" },
  { id: "volume", labelKey: "help.edit.e-audio.3", kind: "audio", dflt: 1, colour: "#C98A5B" },
  { id: "speed", labelKey: "prop.speed", kind: "video", dflt: 1, colour: "#C4A24B" },
  { id: "remap", labelKey: "prop.time_remap", kind: "video", dflt: 0, colour: "#5BA0D4" },
];

const builtinById = new Map(BUILTIN_PARAMS.map((p) => [p.id, p]));
export const builtinParam = (id: string): BuiltinParam | undefined => builtinById.get(id);
export const builtinOrder = (id: string): number => BUILTIN_PARAMS.findIndex((p) => p.id === id);

/** Rows that show two built-ins as one, each part keyed separately. */
export const COMPOSITE_PARAMS: Readonly<Record<string, { parts: readonly [string, string]; labelKey: string }>> = {
  axy: { parts: ["ax", "ay"], labelKey: "prop.anchor_point" },
  xy: { parts: ["x", "y"], labelKey: "prop.position" },
  sxy: { parts: ["scale", "scaleY"], labelKey: "prop.scale" },
};

const GRAPH_COLOURS = ["#7A8FD4", "#5BA9A9", "#5BA97C", "#D47EA9", "#9B7ED4", "#C98A5B", "#6FB0D4", "#B0A45B", "#CF7E7E", "#7FC08D"];

export function graphColour(id: string): string {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) >>> 0;
  return GRAPH_COLOURS[h % 10]!;
}

export interface ParamDescriptor {
  id: string;
  label: string;
  short: string;
  group: string;
  kind: ParamKind;
  dflt: number | number[];
  q: number;
  clamp: boolean;
  lo?: number;
  hi?: number;
  u?: UnitKind;
  vector?: boolean;
  shape?: "path" | "curve";
  colour: string;
}

// ---- addressing pseudo parameters ------------------------------------------------

type OwnerKind = "gen" | "fx" | "fxc" | "mask" | "ta";

export interface PseudoRef {
  owner: OwnerKind;
  ownerId: string;
  /** Dotted path of the field inside its owner (without a colour channel). */
  field: string;
  /** A colour channel r/g/b or a colour-wheel axis x/y/v. */
  sub?: string;
}

const CHANNELS = ["r", "g", "b"];
const AXES = ["x", "y", "v"];
const MASK_FIELDS = ["feather", "expand", "opacity", "d"];

function splitSub(path: string, allowed: readonly string[]): { field: string; sub?: string } {
  const dot = path.lastIndexOf(".");
  if (dot > 0 && allowed.includes(path.slice(dot + 1))) return { field: path.slice(0, dot), sub: path.slice(dot + 1) };
  return { field: path };
}

/** The owner and field a pseudo-parameter id names, or undefined for any other text. */
export function parsePseudo(id: string): PseudoRef | undefined {
  const first = id.indexOf(":");
  if (first <= 0) return undefined;
  const owner = id.slice(0, first);
  const rest = id.slice(first + 1);
  if (owner === "gen") return rest ? { owner, ownerId: "", ...splitSub(rest, CHANNELS) } : undefined;
  const second = rest.indexOf(":");
  if (second <= 0 || second === rest.length - 1) return undefined;
  const ownerId = rest.slice(0, second);
  const path = rest.slice(second + 1);
  switch (owner) {
    case "fx":
    case "ta":
      return { owner, ownerId, ...splitSub(path, [...CHANNELS, ...AXES]) };
    case "fxc":
      return { owner, ownerId, field: path };
    case "mask":
      return MASK_FIELDS.includes(path) ? { owner, ownerId, field: path } : undefined;
    default:
      return undefined;
  }
}

interface Owner {
  record: ClipObject;
  name: string;
  fields: FieldTable | undefined;
  index: number;
}

function byId(list: readonly ClipObject[] | undefined, id: string): number {
  return (list ?? []).findIndex((o) => o && o.id === id);
}

const MASK_TABLE: FieldTable = {
  feather: { dflt: 0, lo: 0, hi: 2000, u: "px", q: 0.25 },
  expand: { dflt: 0, lo: -2000, hi: 2000, u: "px", q: 0.25 },
  opacity: { dflt: 100, lo: 0, hi: 100, u: "pct100", q: 1 },
  d: { dflt: [], shape: "path" },
};

function ownerOf(clip: TimelineClip, ref: PseudoRef): Owner | undefined {
  const src = paramFieldSource();
  switch (ref.owner) {
    case "gen":
      return clip.gen ? { record: clip.gen, name: String(clip.gen.type ?? ""), fields: src.generatorFields(clip.gen), index: 0 } : undefined;
    case "fx":
    case "fxc": {
      const i = byId(clip.effects, ref.ownerId);
      const fx = clip.effects?.[i];
      return fx ? { record: fx, name: src.effectName(fx), fields: src.effectFields(fx), index: i } : undefined;
    }
    case "mask": {
      const i = byId(clip.masks, ref.ownerId);
      const m = clip.masks?.[i];
      return m ? { record: m, name: typeof m.name === "string" && m.name ? m.name : String(i + 1), fields: MASK_TABLE, index: i } : undefined;
    }
    case "ta": {
      const list = src.animatorsOf(clip);
      const i = byId(list, ref.ownerId);
      const a = list[i];
      return a ? { record: a, name: src.animatorName(a), fields: src.animatorFields(a), index: i } : undefined;
    }
  }
}

const isColour = (spec: FieldSpec) => typeof spec.dflt === "string" && /^#[0-9a-f]{6}$/i.test(spec.dflt);

function defaultQ(spec: FieldSpec): number {
  if (spec.q !== undefined) return spec.q;
  switch (spec.u) {
    case "int":
      return 1;
    case "px":
    case "deg":
      return 0.5;
    case "pct":
    case "slider":
      return 0.005;
    default:
      return 0.01;
  }
}

/** The field spec of a pseudo parameter, with its colour channel or wheel axis resolved. */
function fieldSpec(owner: Owner, ref: PseudoRef): FieldSpec | undefined {
  if (ref.owner === "fxc") {
    const curve = owner.fields ? Object.values(owner.fields).some((f) => f.shape === "curve") : false;
    return curve ? { dflt: [], shape: "curve" } : undefined;
  }
  const spec = owner.fields && Object.hasOwn(owner.fields, ref.field) ? owner.fields[ref.field] : undefined;
  if (!spec) return undefined;
  if (ref.sub === undefined) return isColour(spec) || spec.wheel ? undefined : spec;
  if (CHANNELS.includes(ref.sub) && isColour(spec)) {
    const hex = spec.dflt as string;
    const k = CHANNELS.indexOf(ref.sub);
    return { dflt: parseInt(hex.slice(1 + 2 * k, 3 + 2 * k), 16), lo: 0, hi: 255, u: "int", q: 0.5, ...(spec.label ? { label: spec.label } : {}) };
  }
  if (AXES.includes(ref.sub) && spec.wheel) return { dflt: 0, lo: -1, hi: 1, q: 0.002, ...(spec.label ? { label: spec.label } : {}) };
  return undefined;
}

function pseudoDescriptor(clip: TimelineClip, id: string, ref: PseudoRef): ParamDescriptor | undefined {
  const owner = ownerOf(clip, ref);
  if (!owner) return undefined;
  const spec = fieldSpec(owner, ref);
  if (!spec) return undefined;
  const fieldLabel = (spec.label ?? ref.field) + (ref.sub ? `.${ref.sub}` : "");
  const label = ref.owner === "mask" ? t("prop.mask_field", { v0: owner.name, v1: fieldLabel }) : t("prop.owner_field", { v0: owner.name, v1: fieldLabel });
  const vector = Array.isArray(spec.dflt);
  const bounded = spec.lo !== undefined || spec.hi !== undefined;
  return {
    id,
    label,
    short: fieldLabel,
    group: owner.name,
    kind: "video",
    dflt: Array.isArray(spec.dflt) ? [...spec.dflt] : typeof spec.dflt === "number" ? spec.dflt : 0,
    q: defaultQ(spec),
    clamp: bounded && !vector,
    ...(spec.lo !== undefined ? { lo: spec.lo } : {}),
    ...(spec.hi !== undefined ? { hi: spec.hi } : {}),
    ...(spec.u ? { u: spec.u } : {}),
    ...(vector ? { vector: true, shape: spec.shape ?? "path" } : {}),
    colour: graphColour(id),
  };
}

const BUILTIN_Q: Readonly<Record<string, number>> = { scale: 0.005, scaleY: 0.005, opacity: 0.005, volume: 0.005, rot: 0.5, speed: 0.01, remap: 0.01 };

/** The descriptor of a parameter of this clip, or undefined when it names nothing the clip has. */
export function paramDescriptor(clip: TimelineClip, id: string): ParamDescriptor | undefined {
  const b = builtinParam(id);
  if (b) {
    const label = t(b.labelKey);
    return { id, label, short: label, group: "", kind: b.kind, dflt: b.dflt, q: BUILTIN_Q[id] ?? 1, clamp: false, colour: b.colour };
  }
  const ref = parsePseudo(id);
  return ref ? pseudoDescriptor(clip, id, ref) : undefined;
}

/** Every pseudo parameter the clip's objects offer, in owner order. */
export function pseudoParams(clip: TimelineClip): string[] {
  const src = paramFieldSource();
  const ids: string[] = [];
  const addFields = (prefix: string, fields: FieldTable | undefined) => {
    for (const [field, spec] of Object.entries(fields ?? {})) {
      if (isColour(spec)) for (const c of CHANNELS) ids.push(`${prefix}${field}.${c}`);
      else if (spec.wheel) for (const a of AXES) ids.push(`${prefix}${field}.${a}`);
      else if (spec.shape !== "curve") ids.push(`${prefix}${field}`);
    }
  };
  if (clip.gen) addFields("gen:", src.generatorFields(clip.gen));
  for (const fx of clip.effects ?? []) {
    if (!fx || typeof fx.id !== "string") continue;
    const fields = src.effectFields(fx);
    addFields(`fx:${fx.id}:`, fields);
    const curves = fx.curves;
    if (fields && Object.values(fields).some((f) => f.shape === "curve") && curves && typeof curves === "object") {
      for (const ch of Object.keys(curves)) ids.push(`fxc:${fx.id}:${ch}`);
    }
  }
  for (const m of clip.masks ?? []) if (m && typeof m.id === "string") for (const f of MASK_FIELDS) ids.push(`mask:${m.id}:${f}`);
  for (const a of src.animatorsOf(clip)) if (a && typeof a.id === "string") addFields(`ta:${a.id}:`, src.animatorFields(a));
  return ids;
}

// ---- display units -----------------------------------------------------------------

export interface DisplayUnit {
  factor: number;
  suffix: string;
  decimals: number;
  step: number;
  /** Bounds in display units. */
  lo?: number;
  hi?: number;
  slider?: boolean;
}

const UNIT_KINDS: Readonly<Record<UnitKind, { factor: number; suffix: string; decimals: number; slider?: boolean }>> = {
  pct: { factor: 100, suffix: "%", decimals: 0 },
  px: { factor: 1, suffix: "px", decimals: 1 },
  deg: { factor: 1, suffix: "°", decimals: 0 },
  int: { factor: 1, suffix: "", decimals: 0 },
  slider: { factor: 100, suffix: "%", decimals: 0, slider: true },
  pct100: { factor: 1, suffix: "%", decimals: 1 },
};

function builtinUnit(id: string): DisplayUnit | undefined {
  switch (id) {
    case "scale":
    case "scaleY":
      return { factor: 100, suffix: "%", decimals: 0, step: 1, lo: 0, hi: 2000 };
    case "opacity":
      return { factor: 100, suffix: "%", decimals: 0, step: 1, lo: 0, hi: 100 };
    case "volume":
      return { factor: 100, suffix: "%", decimals: 0, step: 1, lo: 0, hi: 400 };
    case "rot":
      return { factor: 1, suffix: "°", decimals: 1, step: 0.1, lo: -3600, hi: 3600 };
    case "x":
    case "y":
    case "ax":
    case "ay":
      return { factor: 1, suffix: "px", decimals: 0, step: 1 };
    case "remap":
      return { factor: 1, suffix: t("prop.unit.sec"), decimals: 3, step: 0.04, lo: 0 };
    default:
      return undefined;
  }
}

/** How a parameter's internal value is shown and typed. */
export function displayUnit(desc: ParamDescriptor): DisplayUnit {
  const own = builtinUnit(desc.id);
  if (own) return own;
  const kind = desc.u ? UNIT_KINDS[desc.u] : undefined;
  const factor = kind?.factor ?? 1;
  const decimals = kind?.decimals ?? 2;
  return {
    factor,
    suffix: kind?.suffix ?? "",
    decimals,
    step: kind ? 10 ** -decimals : 0.1,
    ...(desc.lo !== undefined ? { lo: desc.lo * factor } : {}),
    ...(desc.hi !== undefined ? { hi: desc.hi * factor } : {}),
    ...(kind?.slider ? { slider: true } : {}),
  };
}

// ---- values without animation -----------------------------------------------------

function readPath(o: unknown, path: string): unknown {
  let cur = o;
  for (const part of path.split(".")) {
    if (cur === null || typeof cur !== "object" || !Object.hasOwn(cur, part)) return undefined;
    cur = (cur as Record<string, unknown>)[part];
  }
  return cur;
}

function writePath(o: ClipObject, path: string, v: unknown): ClipObject {
  const [head, ...rest] = path.split(".");
  const key = head!;
  if (rest.length === 0) return { ...o, [key]: v };
  const inner = o[key];
  return { ...o, [key]: writePath(inner && typeof inner === "object" ? (inner as ClipObject) : {}, rest.join("."), v) };
}

const HEX = /^#[0-9a-f]{6}$/i;

function channelOf(hex: unknown, sub: string): number | undefined {
  if (typeof hex !== "string" || !HEX.test(hex)) return undefined;
  const k = CHANNELS.indexOf(sub);
  return parseInt(hex.slice(1 + 2 * k, 3 + 2 * k), 16);
}

function withChannel(hex: unknown, sub: string, v: number, dflt: string): string {
  const base = typeof hex === "string" && HEX.test(hex) ? hex : dflt;
  const k = CHANNELS.indexOf(sub);
  const c = Math.min(255, Math.max(0, Math.round(Number.isFinite(v) ? v : 0)));
  return base.slice(0, 1 + 2 * k) + c.toString(16).padStart(2, "0") + base.slice(3 + 2 * k);
}

function pseudoPath(ref: PseudoRef): string {
  if (ref.owner === "fxc") return `curves.${ref.field}`;
  return ref.sub && !CHANNELS.includes(ref.sub) ? `${ref.field}.${ref.sub}` : ref.field;
}

const finite = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x);

function isNumberList(x: unknown): x is number[] {
  return Array.isArray(x) && x.every(finite);
}

/** The parameter's value without animation. */
export function staticValue(clip: TimelineClip, param: string): number | number[] {
  const ref = parsePseudo(param);
  if (ref) {
    const desc = paramDescriptor(clip, param);
    const owner = ownerOf(clip, ref);
    if (!desc || !owner) return 0;
    const raw = readPath(owner.record, pseudoPath(ref));
    if (ref.sub && CHANNELS.includes(ref.sub)) return channelOf(raw, ref.sub) ?? desc.dflt;
    if (desc.vector) return isNumberList(raw) ? [...raw] : desc.dflt;
    return finite(raw) ? raw : desc.dflt;
  }
  if (param === "scaleY" && !finite(clip.scaleY)) return staticValue(clip, "scale");
  const own = (clip as unknown as Record<string, unknown>)[param];
  if (finite(own)) return own;
  return builtinParam(param)?.dflt ?? 0;
}

/** The patch that makes v the parameter's value without animation. */
export function setStatic(clip: TimelineClip, param: string, v: number | number[]): Partial<TimelineClip> {
  const ref = parsePseudo(param);
  if (!ref) return { [param]: v } as Partial<TimelineClip>;
  const owner = ownerOf(clip, ref);
  if (!owner) return {};
  const path = pseudoPath(ref);
  let next: ClipObject;
  if (ref.sub && CHANNELS.includes(ref.sub)) {
    const spec = owner.fields?.[ref.field];
    const dflt = spec && typeof spec.dflt === "string" && HEX.test(spec.dflt) ? spec.dflt : "#000000";
    next = writePath(owner.record, path, withChannel(readPath(owner.record, path), ref.sub, v as number, dflt));
  } else {
    next = writePath(owner.record, path, v);
  }
  switch (ref.owner) {
    case "gen":
      return { gen: next };
    case "fx":
    case "fxc":
      return { effects: (clip.effects ?? []).map((e, i) => (i === owner.index ? next : e)) };
    case "mask":
      return { masks: (clip.masks ?? []).map((m, i) => (i === owner.index ? next : m)) };
    case "ta":
      return paramFieldSource().patchAnimator?.(clip, next) ?? {};
  }
}
