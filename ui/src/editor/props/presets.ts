// Animation presets: keys saved relative to their first value and start,
// applied to other clips at the playhead with a strength that can still be
// changed afterwards. The store keeps them in the document's settings.
import type { KestrixDocument } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t as text } from "../../core/texts";
import type { AppliedPreset, PresetKey, TimelineClip } from "../../montage/clip";
import { chainPatches, paramKeys, paramModifier, paramValue, setParamKeys, setParamModifier, type ClipPatch } from "../../montage/params/clipparams";
import { sourceTime } from "../../montage/params/cliptime";
import { KEY_KINDS, KEY_TIME_TOLERANCE, normalizeKey, normalizeKeys, type KeyList, type Keyframe } from "../../montage/params/keyframes";
import { normalizeModifier, type KeyframeModifier } from "../../montage/params/modifiers";
import { paramDescriptor } from "../../montage/params/params";

export const PRESET_DRAG_TYPE = "application/x-qn-keypreset";
export const MAX_KEY_PRESETS = 200;

export interface PresetParam {
  param: string;
  label: string;
  /** The first key's value when saved. */
  base: number;
  keys: PresetKey[];
  mod?: KeyframeModifier;
}

export interface AnimationPreset {
  id: string;
  label: string;
  dur: number;
  params: PresetParam[];
  /** Parameters left out because an earlier clip gave one of the same id. */
  dropped?: number;
}

const finite = (x: unknown): number => (typeof x === "number" && Number.isFinite(x) ? x : 0);
const isRec = (x: unknown): x is Record<string, unknown> => x !== null && typeof x === "object" && !Array.isArray(x);

function presetKeyOf(raw: unknown): PresetKey {
  const r = isRec(raw) ? raw : {};
  const k = normalizeKey({ t: r.t, v: 0, ki: KEY_KINDS.includes(r.ki as Keyframe["ki"]) ? r.ki : "bez", eo: r.eo, ei: r.ei });
  return { t: k.t, dv: finite(r.dv), ki: k.ki, eo: k.eo, ei: k.ei };
}

function shiftRange(mod: KeyframeModifier, dt: number): KeyframeModifier {
  if (!("range" in mod) || !mod.range) return mod;
  return { ...mod, range: [mod.range[0] + dt, mod.range[1] + dt] } as KeyframeModifier;
}

function presetParamOf(raw: unknown): PresetParam | undefined {
  if (!isRec(raw) || typeof raw.param !== "string" || !Array.isArray(raw.keys)) return undefined;
  const keys = raw.keys.map(presetKeyOf).sort((a, b) => a.t - b.t);
  if (keys.length === 0) return undefined;
  const mod = normalizeModifier(raw.mod);
  return { param: raw.param, label: typeof raw.label === "string" ? raw.label : raw.param, base: finite(raw.base), keys, ...(mod ? { mod } : {}) };
}

/** A stored preset as read back; none when it has no parameter with keys. */
export function normalizePreset(raw: unknown): AnimationPreset | undefined {
  if (!isRec(raw) || typeof raw.id !== "string" || raw.id === "" || !Array.isArray(raw.params)) return undefined;
  const params = raw.params.map(presetParamOf).filter((p): p is PresetParam => p !== undefined);
  if (params.length === 0) return undefined;
  const joined = params.map((p) => p.label).join(", ");
  const given = typeof raw.label === "string" ? raw.label.trim() : "";
  const lastKey = Math.max(...params.map((p) => p.keys[p.keys.length - 1]!.t));
  const dropped = finite(raw.dropped);
  return {
    id: raw.id,
    label: given === "" || given === joined ? text("preset.default_label") : given,
    dur: Math.max(finite(raw.dur), lastKey),
    params,
    ...(dropped > 0 ? { dropped } : {}),
  };
}

/** The store's list: newest first, one per id, at most 200. */
export function normalizePresets(raw: unknown): AnimationPreset[] {
  const seen = new Set<string>();
  const out: AnimationPreset[] = [];
  for (const entry of Array.isArray(raw) ? raw : []) {
    const p = normalizePreset(entry);
    if (!p || seen.has(p.id)) continue;
    seen.add(p.id);
    out.push(p);
    if (out.length === MAX_KEY_PRESETS) break;
  }
  return out;
}

// ---- saving -----------------------------------------------------------------------------

export interface PresetSource {
  clip: TimelineClip;
  params: readonly string[];
  /** Source times of the chosen keys; every key when absent. */
  times?: readonly number[];
}

const scalarKeys = (list: KeyList | undefined): list is KeyList => !!list && list.length > 0 && list.every((k) => typeof k.v === "number");

function chosenKeys(list: KeyList, times: readonly number[] | undefined): Keyframe[] {
  if (!times) return [...list];
  return list.filter((k) => times.some((t) => Math.abs(k.t - t) <= KEY_TIME_TOLERANCE));
}

export function presetFromKeys(selection: readonly PresetSource[], label: string): AnimationPreset | undefined {
  const taken = new Map<string, { clip: TimelineClip; keys: Keyframe[] }>();
  let dropped = 0;
  for (const { clip, params, times } of selection) {
    for (const param of params) {
      const list = paramKeys(clip, param);
      if (!scalarKeys(list)) continue;
      if (taken.has(param)) {
        dropped++;
        continue;
      }
      const keys = chosenKeys(list, times);
      if (keys.length > 0) taken.set(param, { clip, keys });
    }
  }
  if (taken.size === 0) return undefined;
  const start = Math.min(...[...taken.values()].map((e) => e.keys[0]!.t));
  const params: PresetParam[] = [...taken].map(([param, { clip, keys }]) => {
    const base = keys[0]!.v as number;
    const mod = paramModifier(clip, param);
    return {
      param,
      label: paramDescriptor(clip, param)?.label ?? param,
      base,
      keys: keys.map((k) => ({ t: k.t - start, dv: (k.v as number) - base, ki: k.ki, eo: [...k.eo], ei: [...k.ei] })),
      ...(mod ? { mod: shiftRange(mod, -start) } : {}),
    };
  });
  const dur = Math.max(...params.map((p) => p.keys[p.keys.length - 1]!.t));
  return { id: uid(), label: label.trim() !== "" ? label.trim() : text("key.menu.preset_default"), dur, params, ...(dropped > 0 ? { dropped } : {}) };
}

// ---- the store -----------------------------------------------------------------------------

/** Where the list lives: the document's settings, read and written by the caller's store. */
export interface PresetAccess {
  read(): unknown;
  write(list: AnimationPreset[]): void;
}

export interface PresetStore {
  list(): AnimationPreset[];
  add(preset: AnimationPreset): void;
  remove(id: string): void;
  rename(id: string, label: string): void;
}

export function presetStore(access: PresetAccess): PresetStore {
  const list = () => normalizePresets(access.read());
  return {
    list,
    add: (preset) => access.write([preset, ...list().filter((p) => p.id !== preset.id)].slice(0, MAX_KEY_PRESETS)),
    remove: (id) => access.write(list().filter((p) => p.id !== id)),
    rename: (id, label) => {
      const name = label.trim();
      if (name !== "") access.write(list().map((p) => (p.id === id ? { ...p, label: name } : p)));
    },
  };
}

/** The part of the document store the presets need. */
export interface PresetDocumentStore {
  getState(): {
    data: KestrixDocument | null;
    pushUndo(label: string, doc?: KestrixDocument | null): void;
    quickSave(next: (doc: KestrixDocument) => KestrixDocument): KestrixDocument | null;
  };
}

/** The presets in the document's settings, every change undoable. */
export function documentPresetAccess(store: PresetDocumentStore): PresetAccess {
  return {
    read: () => store.getState().data?.settings?.keyPresets,
    write: (list) => {
      const state = store.getState();
      state.pushUndo(text("preset.undo"), state.data);
      state.quickSave((doc) => ({ ...doc, settings: { ...doc.settings, keyPresets: list } }));
    },
  };
}

/** The first "{base} {n}" from 1 that no preset has. */
export function presetName(existing: readonly string[], base: string): string {
  const names = new Set(existing);
  for (let n = 1; ; n++) if (!names.has(`${base} ${n}`)) return `${base} ${n}`;
}

// ---- dragging a preset onto a clip ---------------------------------------------------

interface DragData {
  setData(type: string, data: string): void;
  getData(type: string): string;
}

export function setPresetDrag(data: DragData, preset: AnimationPreset): void {
  data.setData(PRESET_DRAG_TYPE, preset.id);
}

/** The preset a drop carries, when it is one of the store's. */
export function droppedPreset(data: DragData, presets: readonly AnimationPreset[]): AnimationPreset | undefined {
  const id = data.getData(PRESET_DRAG_TYPE);
  return id ? presets.find((p) => p.id === id) : undefined;
}

// ---- applying ---------------------------------------------------------------------------

const numericParam = (clip: TimelineClip, param: string): boolean => {
  const d = paramDescriptor(clip, param);
  return !!d && !d.vector && !d.shape && typeof d.dflt === "number";
};

/** Presets whose every parameter the clip has (and, when given, among those parameters). */
export function applicablePresets(presets: readonly AnimationPreset[], clip: TimelineClip, params?: readonly string[]): AnimationPreset[] {
  return presets.filter((p) => p.params.every((e) => numericParam(clip, e.param) && (!params || params.includes(e.param))));
}

const factor = (scale: number) => (Number.isFinite(scale) ? scale : 100) / 100;

function builtKeys(keys: readonly PresetKey[], at: number, base: number, scale: number): Keyframe[] | undefined {
  const f = factor(scale);
  return normalizeKeys(keys.map((k) => ({ t: at + k.t, v: base + k.dv * f, ki: k.ki, eo: k.eo, ei: k.ei })));
}

const appliedOf = (clip: TimelineClip): AppliedPreset[] => clip.kfPre ?? [];
const withApplied = (list: readonly AppliedPreset[]): ClipPatch => ({ kfPre: list.length > 0 ? [...list] : null });

/** Applies a preset at timeline time t, relative to the clip's values there. */
export function applyPreset(clip: TimelineClip, preset: AnimationPreset, t: number, scale = 100): ClipPatch {
  const at = sourceTime(clip, t);
  const params = preset.params.map((p) => ({ param: p.param, base: paramValue(clip, p.param, t) as number, keys: p.keys }));
  const steps = preset.params.flatMap((p, j) => [
    (cur: TimelineClip) => setParamKeys(cur, p.param, builtKeys(p.keys, at, params[j]!.base, scale)),
    (cur: TimelineClip) => (p.mod ? setParamModifier(cur, p.param, shiftRange(p.mod, at)) : {}),
  ]);
  const entry: AppliedPreset = { id: uid(), presetId: preset.id, label: preset.label, at, scale: Number.isFinite(scale) ? scale : 100, params };
  steps.push((cur) => withApplied([...appliedOf(cur), entry]));
  return chainPatches(clip, steps);
}

/** A new strength for an applied preset; keys the user moved keep their times. */
export function rescaleAppliedPreset(clip: TimelineClip, appliedId: string, scale: number): ClipPatch {
  const entry = appliedOf(clip).find((a) => a.id === appliedId);
  if (!entry) return {};
  const f = factor(scale);
  const steps = entry.params.map((p) => (cur: TimelineClip) => {
    const now = paramKeys(cur, p.param);
    if (now && now.length === p.keys.length) {
      return setParamKeys(cur, p.param, now.map((k, j) => ({ ...k, v: p.base + p.keys[j]!.dv * f })));
    }
    return setParamKeys(cur, p.param, builtKeys(p.keys, entry.at, p.base, scale));
  });
  steps.push((cur) => withApplied(appliedOf(cur).map((a) => (a.id === appliedId ? { ...a, scale } : a))));
  return chainPatches(clip, steps);
}

export function removeAppliedPreset(clip: TimelineClip, appliedId: string): ClipPatch {
  const entry = appliedOf(clip).find((a) => a.id === appliedId);
  if (!entry) return {};
  const steps = entry.params.map((p) => (cur: TimelineClip) => setParamKeys(cur, p.param, undefined));
  steps.push((cur) => withApplied(appliedOf(cur).filter((a) => a.id !== appliedId)));
  return chainPatches(clip, steps);
}
