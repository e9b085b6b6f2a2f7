// The names an expression on a clip parameter can use: time, its own
// value and keys, its layer and composition, other layers, compositions
// and effects, loops, wiggle, random numbers and the helpers. Records are
// built on first use and shared within one evaluation.
import { loadLanguage, translate, withLanguage, type Language } from "../../../core/texts";
import type { ClipObject, TimelineClip } from "../../clip";
import { compDuration, compRate, compSize, montageSource, type Composition } from "../../composition";
import { sourceTime, timelineTime } from "../cliptime";
import { clipAt, paramValue } from "../clipparams";
import { controlFieldLabel, controlTitle, pointPropertyLabel } from "../exprcontrols";
import { paramFieldSource } from "../fields";
import { paramSeed } from "../noise";
import { COMPOSITE_PARAMS, paramDescriptor } from "../params";
import { clipEnd, placePoint, transformOf, unplacePoint, worldTransform } from "../links/parenting";
import { add, clamp, div, dot, gaussDraw, interpolate, length, loopType, loopValue, mathFields, mul, mulberry32, noiseAt, normalize, randomOf, SHAPES, sub, toVec, wiggleSum } from "./helpers";
import { knownCompositions } from "./registry";
import { isColourRow, keyedAtSource, keyedValue, rowParts, rowValue, toDisplay } from "./rows";
import { fail, hostRecord, propertyRef, toNumber, toText, type ObjectValue, type Value } from "./values";

export interface EvalTarget {
  clip: TimelineClip;
  comp: Composition | undefined;
  row: string;
  t: number;
}

const LANGS: readonly Language[] = ["ru", "en"];

// Names match in both languages, but English is fetched only when first
// needed: the first name looked up asks for it, and until it has come
// (a failed fetch is asked for again) only Russian names match.
let englishAsked = false;
function bothLanguagesWanted(): readonly Language[] {
  if (!englishAsked) {
    englishAsked = true;
    void loadLanguage("en").then((ok) => (englishAsked = ok));
  }
  return LANGS;
}
const H = 1 / 240;

const TRANSFORM_MEMBERS: Readonly<Record<string, string>> = {
  anchorPoint: "axy",
  position: "xy",
  xPosition: "x",
  yPosition: "y",
  scale: "sxy",
  rotation: "rot",
  opacity: "opacity",
};

/** The member name of a transform row, as references write it. */
export const MEMBER_OF_ROW: Readonly<Record<string, string>> = Object.fromEntries(Object.entries(TRANSFORM_MEMBERS).map(([m, r]) => [r, m]));

const same = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** A name in both languages, for matching what the user typed. */
function bothLanguages(name: () => string): string[] {
  return bothLanguagesWanted().map((l) => withLanguage(l, name));
}

const clipNoExpressions = (clip: TimelineClip): TimelineClip => {
  if (!clip.kfMod) return clip;
  const kfMod = Object.fromEntries(Object.entries(clip.kfMod).filter(([, m]) => m?.type !== "expr"));
  return { ...clip, kfMod: Object.keys(kfMod).length > 0 ? kfMod : null };
};

function vecOp(a: number | number[], b: number | number[], k: number): number | number[] {
  const d = sub(a, b);
  return Array.isArray(d) ? d.map((x) => x * k) : d * k;
}

const numberAt = (v: unknown): number => (typeof v === "number" ? v : 0);

/** A colour field: its default is a six-digit hex text. */
function isColourSpec(dflt: unknown): boolean {
  return typeof dflt === "string" && /^#[0-9a-f]{6}$/i.test(dflt);
}

// Immutable, so one record serves every evaluation.
const MATH = hostRecord(mathFields());

/** Builds the environment of one evaluation. */
export function expressionEnv(target: EvalTarget): object {
  const { clip, row } = target;
  const own = target.comp;
  const ownParts = rowParts(clip, row);
  const rate = compRate(own);
  const hash = paramSeed(clip.id, row);
  const state = { time: target.t, rng: mulberry32(hash ^ Math.round(target.t * rate)) };
  const layers = new Map<string, ObjectValue>();
  const comps = new Map<string, ObjectValue>();

  const isOwnRow = (c: TimelineClip, parts: readonly string[]) => c.id === clip.id && parts.some((p) => ownParts.includes(p));

  /** The value of parts of a clip at timeline time t: keys only for the own row. */
  const valueOf = (c: TimelineClip, parts: readonly string[], t: number, keysOnly: boolean, colour: boolean): number | number[] => {
    const read = (p: string) => (keysOnly ? keyedValue(c, p, t) : numberAt(paramValue(c, p, t)));
    const vals = parts.map((p) => toDisplay(c, p, read(p)));
    if (colour) return [...vals, 1];
    return vals.length === 1 ? vals[0]! : vals;
  };

  const keyRecord = (c: TimelineClip, parts: readonly string[], i: Value) => {
    const n = Math.round(toNumber(i));
    const keys = c.kf?.[parts[0]!] ?? [];
    const k = keys[n - 1];
    if (!k) return fail(`key ${toText(i)} does not exist`);
    const vals = parts.map((p) => toDisplay(c, p, keyedAtSource(c, p, k.t)));
    return { time: timelineTime(c, k.t), index: n, value: vals.length === 1 ? vals[0] : vals };
  };

  const propRef = (c: TimelineClip, parts: readonly string[], name: string, opts: { keysOnly?: boolean; colour?: boolean } = {}) => {
    const keysOnly = opts.keysOnly === true || isOwnRow(c, parts);
    const at = (t: number) => valueOf(c, parts, t, keysOnly, opts.colour === true);
    return propertyRef(() => at(state.time), {
      value: propertyRef(() => at(state.time)),
      valueAtTime: (t: Value) => at(toNumber(t)),
      velocity: propertyRef(() => vecOp(at(state.time + H), at(state.time - H), 1 / (2 * H))),
      numKeys: c.kf?.[parts[0]!]?.length ?? 0,
      key: (i: Value) => keyRecord(c, parts, i),
      name,
    });
  };

  const rowRef = (c: TimelineClip, r: string, opts: { keysOnly?: boolean } = {}) => {
    const desc = paramDescriptor(c, COMPOSITE_PARAMS[r] ? COMPOSITE_PARAMS[r]!.parts[0] : isColourRow(c, r) ? `${r}.r` : r);
    const label = COMPOSITE_PARAMS[r] ? translate(COMPOSITE_PARAMS[r]!.labelKey) : (desc?.label ?? r);
    return propRef(c, rowParts(c, r), label, { ...opts, colour: isColourRow(c, r) });
  };

  // ---- effects ----

  const effectName = (fx: ClipObject): string => controlTitle(String(fx.type ?? "")) ?? paramFieldSource().effectName(fx);

  const findEffect = (c: TimelineClip, key: Value): ClipObject | undefined => {
    const list = (c.effects ?? []).filter((e) => e && typeof e === "object");
    if (typeof key === "number") return list[Math.round(key) - 1];
    const name = toText(key);
    return list.find((fx) => {
      if (typeof fx.type === "string" && same(fx.type, name)) return true;
      const type = String(fx.type ?? "");
      return bothLanguages(() => controlTitle(type) ?? paramFieldSource().effectName(fx)).some((n) => same(n, name));
    });
  };

  const effectProperty = (c: TimelineClip, comp: Composition | undefined, fx: ClipObject, key: Value): unknown => {
    const type = String(fx.type ?? "");
    const fields = Object.entries(paramFieldSource().effectFields(fx) ?? {}).filter(([, s]) => typeof s.dflt === "number" || isColourSpec(s.dflt));
    const missing = () => fail(`property "${toText(key)}" not found in effect "${effectName(fx)}"`);
    const id = `fx:${String(fx.id ?? "")}:`;
    if (type === "xpoint") {
      const hit = typeof key === "number" ? Math.round(key) === 1 : bothLanguages(() => pointPropertyLabel()).some((n) => same(n, toText(key)));
      return hit ? propRef(c, [`${id}x`, `${id}y`], pointPropertyLabel()) : missing();
    }
    if (type === "xlayer") {
      const chosen = fx.layer;
      const layerClip = comp?.clips.find((x) => x.id === chosen) ?? (typeof chosen === "number" && comp ? montageSource().layerOrder(comp)[chosen - 1] : undefined);
      return layerClip ? layerRecord(layerClip, comp) : null;
    }
    const labels = (field: string, spec: { label?: string }) => [
      ...(spec.label ? [spec.label] : []),
      ...bothLanguagesWanted().map((l) => controlFieldLabel(type, field, l) ?? ""),
    ];
    const found =
      typeof key === "number"
        ? fields[Math.round(key) - 1]
        : fields.find(([f]) => f === toText(key)) ?? fields.find(([f, s]) => labels(f, s).some((n) => n !== "" && same(n, toText(key))));
    if (!found) return missing();
    const [field, spec] = found;
    const label = controlFieldLabel(type, field) ?? spec.label ?? field;
    if (isColourSpec(spec.dflt)) return valueOf(c, rowParts(c, id + field), state.time, false, true);
    return propRef(c, [id + field], label);
  };

  const effectFn = (c: TimelineClip, comp: Composition | undefined) => (key: Value) => {
    const fx = findEffect(c, key);
    if (!fx) return fail(`effect "${toText(key)}" not found on layer "${montageSource().displayName(c)}"`);
    return (prop: Value) => effectProperty(c, comp, fx, prop);
  };

  // ---- layers ----

  // The own row reads its keys only here too, so that a transform row may place points of its own layer.
  const ownRowKeysOnly = (c: TimelineClip): TimelineClip => {
    if (c.id !== clip.id || !c.kfMod) return c;
    const kfMod = Object.fromEntries(Object.entries(c.kfMod).filter(([p]) => !ownParts.includes(p)));
    return { ...c, kfMod: Object.keys(kfMod).length > 0 ? kfMod : null };
  };
  const transformAt = (c: TimelineClip, comp: Composition | undefined, t: number) => {
    const at = ownRowKeysOnly(c);
    return comp ? worldTransform(comp, at, t) : transformOf(clipAt(at, t));
  };

  const pointArgs = (point: Value): number[] => {
    const v = toVec(point);
    return Array.isArray(v) ? v : [v];
  };

  function layerRecord(c: TimelineClip, comp: Composition | undefined): ObjectValue {
    const cacheKey = `${comp?.id ?? ""}|${c.id}`;
    const known = layers.get(cacheKey);
    if (known) return known;
    const src = montageSource();
    const order = comp ? src.layerOrder(comp) : [c];
    const parent = comp && c.parentId ? comp.clips.find((x) => x.id === c.parentId) : undefined;
    const box = (t: number) => src.contentBox(clipNoExpressions(c), comp, t);
    const members: Record<string, unknown> = {};
    for (const [m, r] of Object.entries(TRANSFORM_MEMBERS)) members[m] = rowRef(c, r);
    const fields: Record<string, unknown> = {
      name: src.displayName(c),
      index: order.findIndex((x) => x.id === c.id) + 1,
      transform: hostRecord(members),
      ...members,
      effect: effectFn(c, comp),
      inPoint: c.at,
      outPoint: clipEnd(c),
      startTime: timelineTime(c, 0),
      width: propertyRef(() => box(state.time).width),
      height: propertyRef(() => box(state.time).height),
      hasParent: parent !== undefined,
      parent: propertyRef(() => (parent ? layerRecord(parent, comp) : fail("layer has no parent"))),
      sourceRectAtTime: (t?: Value) => {
        const b = box(t === undefined ? state.time : toNumber(t));
        return { top: b.top, left: b.left, width: b.width, height: b.height };
      },
      toComp: (point: Value, t?: Value) => {
        const p = pointArgs(point);
        const [x, y] = placePoint(transformAt(c, comp, t === undefined ? state.time : toNumber(t)), p[0] ?? 0, p[1] ?? 0);
        return [x, y, ...p.slice(2)];
      },
      fromComp: (point: Value, t?: Value) => {
        const p = pointArgs(point);
        const [x, y] = unplacePoint(transformAt(c, comp, t === undefined ? state.time : toNumber(t)), p[0] ?? 0, p[1] ?? 0);
        return [x, y, ...p.slice(2)];
      },
    };
    if (src.layerText(c, c.at) !== undefined) {
      const textAt = (t: number) => src.layerText(c, t) ?? "";
      fields.text = { sourceText: propertyRef(() => textAt(state.time), { name: "Source Text", valueAtTime: (t: Value) => textAt(toNumber(t)) }) };
    }
    const rec = hostRecord(fields);
    layers.set(cacheKey, rec);
    return rec;
  }

  // ---- compositions ----

  function compRecord(comp: Composition | undefined): ObjectValue {
    const key = comp?.id ?? "";
    const known = comps.get(key);
    if (known) return known;
    const src = montageSource();
    const order = comp ? src.layerOrder(comp) : [clip];
    const { w, h } = compSize(comp);
    const rec = hostRecord({
      name: comp?.name ?? "",
      width: w,
      height: h,
      frameDuration: 1 / compRate(comp),
      duration: comp ? compDuration(comp, clipEnd) : clipEnd(clip),
      numLayers: order.length,
      layer: (key: Value) => {
        let found: TimelineClip | undefined;
        if (typeof key === "number") found = order[Math.round(key) - 1];
        else found = order.find((c) => bothLanguages(() => src.displayName(c)).some((n) => same(n, toText(key))));
        if (!found) return fail(typeof key === "number" ? `layer ${toText(key)} not found` : `layer "${toText(key)}" not found`);
        return layerRecord(found.id === clip.id ? clip : found, comp);
      },
    });
    comps.set(key, rec);
    return rec;
  }

  const compByName = (name: Value) => {
    const n = toText(name);
    const found = knownCompositions().find((c) => same(c.name ?? "", n));
    return found ? compRecord(found) : fail(`comp "${n}" not found`);
  };

  // ---- the own row ----

  const keysOfPart = (p: string) => clip.kf?.[p] ?? [];
  const ownValue = (t: number) => rowValue(clip, row, (p) => keyedValue(clip, p, t));
  const perPart = (f: (p: string) => number): number | number[] => {
    const vals = ownParts.map((p) => toDisplay(clip, p, f(p)));
    if (isColourRow(clip, row)) return [...vals, 1];
    return vals.length === 1 ? vals[0]! : vals;
  };
  const loop = (out: boolean) => (type?: Value, numKeyframes?: Value) => {
    const kind = loopType(type);
    const now = sourceTime(clip, state.time);
    const n = numKeyframes === undefined ? 0 : toNumber(numKeyframes);
    return perPart((p) =>
      loopValue(
        (u) => keyedAtSource(clip, p, u),
        keysOfPart(p).map((k) => k.t),
        kind,
        n,
        now,
        out,
      ),
    );
  };

  const wiggle = (freq: Value, amp: Value, octaves?: Value, ampMult?: Value, t?: Value) => {
    const at = t === undefined ? state.time : toNumber(t);
    const f = toNumber(freq);
    const a = toNumber(amp);
    const oct = octaves === undefined ? 1 : toNumber(octaves);
    const mult = ampMult === undefined ? 0.5 : toNumber(ampMult);
    const base = rowValue(clip, row, (p) => keyedValue(clip, p, at));
    const list = Array.isArray(base) ? base : [base];
    const out = list.map((b, i) => b + wiggleSum(at, f, oct, mult, hash, i + 1) * a);
    return Array.isArray(base) ? out : out[0];
  };

  const reseed = (seed: number) => (state.rng = mulberry32(seed));
  const draw = () => state.rng();
  const self = () => layerRecord(clip, own);
  const member = (name: string) => () => self()[name];

  const env: Record<string, unknown> = {
    time: propertyRef(() => state.time),
    value: propertyRef(() => ownValue(state.time)),
    numKeys: keysOfPart(ownParts[0]!).length,
    key: (i: Value) => keyRecord(clip, ownParts, i),
    valueAtTime: (t: Value) => ownValue(toNumber(t)),
    loopOut: loop(true),
    loopIn: loop(false),
    wiggle,
    linear: (...args: Value[]) => interpolate(SHAPES.linear, args),
    ease: (...args: Value[]) => interpolate(SHAPES.ease, args),
    easeIn: (...args: Value[]) => interpolate(SHAPES.easeIn, args),
    easeOut: (...args: Value[]) => interpolate(SHAPES.easeOut, args),
    clamp,
    add,
    sub,
    mul,
    div,
    length,
    normalize,
    dot,
    random: (...args: Value[]) => randomOf(draw, args),
    gaussRandom: (...args: Value[]) => randomOf(gaussDraw(draw), args),
    seedRandom: (offset: Value, timeless?: Value) => {
      reseed(hash ^ Math.imul(Math.round(toNumber(offset)), 2654435761) ^ (timeless ? 0 : Math.round(state.time * rate)));
    },
    posterizeTime: (fps: Value) => {
      const f = toNumber(fps);
      if (!(f > 0)) return;
      state.time = Math.floor(target.t * f + 1e-6) / f;
      reseed(hash ^ Math.round(state.time * rate));
    },
    noise: noiseAt,
    comp: compByName,
    framesToTime: (frames: Value, fps?: Value) => toNumber(frames) / (fps === undefined ? rate : toNumber(fps)),
    timeToFrames: (t?: Value, fps?: Value) => Math.floor((t === undefined ? state.time : toNumber(t)) * (fps === undefined ? rate : toNumber(fps)) + 1e-6),
    degreesToRadians: (d: Value) => (toNumber(d) * Math.PI) / 180,
    radiansToDegrees: (r: Value) => (toNumber(r) * 180) / Math.PI,
    Math: MATH,
  };
  const lazy: Record<string, () => unknown> = {
    thisLayer: self,
    thisComp: () => compRecord(own),
    thisProperty: () => propRef(clip, ownParts, row, { keysOnly: true, colour: isColourRow(clip, row) }),
  };
  for (const name of ["index", "name", "inPoint", "outPoint", "startTime", "width", "height", "hasParent", "transform", "position", "scale", "rotation", "opacity", "anchorPoint", "effect", "sourceRectAtTime", "toComp", "fromComp"]) {
    lazy[name] = member(name);
  }
  if (montageSource().layerText(clip, clip.at) !== undefined) lazy.text = member("text");
  // Computed when the program first reads them (the run keeps what it read).
  return new Proxy(env, {
    getOwnPropertyDescriptor: (target, name) =>
      typeof name === "string" && Object.hasOwn(lazy, name)
        ? { value: undefined, writable: true, enumerable: true, configurable: true }
        : Reflect.getOwnPropertyDescriptor(target, name),
    get: (target, name, receiver) => (typeof name === "string" && Object.hasOwn(lazy, name) ? lazy[name]!() : Reflect.get(target, name, receiver)),
  });
}
