// Parameter links: a parameter of one clip made a live copy of a parameter
// of another clip, in the same composition or another one, its keys and
// modifier carried over in time. Links are set up through the page's
// reference buffer and resolved over the whole montage when it changes.
import { t } from "../../../core/texts";
import type { ParamLink, TimelineClip } from "../../clip";
import { findClip, findComp, montageSource, type Montage } from "../../composition";
import { sourceTime, timelineTime } from "../cliptime";
import { paramKeys, paramModifier, setParamKeys, setParamModifier, type ClipPatch } from "../clipparams";
import type { Keyframe } from "../keyframes";
import type { KeyframeModifier } from "../modifiers";
import { COMPOSITE_PARAMS, paramDescriptor, setStatic, staticValue } from "../params";
import { sortedKeys } from "./parenting";

export const REF_BUFFER_EVENT = "qn-ref-buffer";
const MAX_PASSES = 16;

export interface ReferenceBuffer extends ParamLink {
  label: string;
}

let buffer: ReferenceBuffer | undefined;

export function referenceBuffer(): ReferenceBuffer | undefined {
  return buffer;
}

function setBuffer(next: ReferenceBuffer | undefined): void {
  buffer = next;
  if (typeof window !== "undefined") window.dispatchEvent(new Event(REF_BUFFER_EVENT));
}

export const clearReferenceBuffer = () => setBuffer(undefined);

const identity = (l: ParamLink) => `${l.compId}|${l.clipId}|${l.param}`;

// ---- the ends of a link -----------------------------------------------------------

const isSetting = (param: string) => /^[cgem]:/.test(param);
const WHEEL = [".x", ".y", ".v"];
const CHANNELS = [".r", ".g", ".b"];

function hasAll(clip: TimelineClip, param: string, subs: readonly string[]): boolean {
  return param.includes(":") && subs.every((s) => paramDescriptor(clip, param + s) !== undefined);
}

/** The shape of a link end: "num", "path", "curve", "color", "wheel" or "s:{kind}"; nothing when it is no parameter. */
export function linkShape(clip: TimelineClip, param: string): string | undefined {
  if (isSetting(param)) {
    const s = montageSource().setting(clip, param);
    return s ? `s:${s.kind}` : undefined;
  }
  if (COMPOSITE_PARAMS[param]) return "num";
  if (hasAll(clip, param, CHANNELS)) return "color";
  if (hasAll(clip, param, WHEEL)) return "wheel";
  const desc = paramDescriptor(clip, param);
  if (!desc) return undefined;
  return desc.vector ? (desc.shape ?? "path") : "num";
}

/** The parts a link end is copied by. */
export function linkParts(clip: TimelineClip, param: string): string[] {
  if (isSetting(param)) return [...(montageSource().setting(clip, param)?.parts ?? [param])];
  const comp = COMPOSITE_PARAMS[param];
  if (comp) return [...comp.parts];
  if (hasAll(clip, param, CHANNELS)) return CHANNELS.map((s) => param + s);
  if (hasAll(clip, param, WHEEL)) return WHEEL.map((s) => param + s);
  return [param];
}

/** The link entry that covers a parameter: its own, a composite row's that contains it, or a base id's. */
export function coveringLink(clip: TimelineClip, param: string): { key: string; link: ParamLink } | undefined {
  const plink = clip.plink;
  if (!plink) return undefined;
  if (plink[param]) return { key: param, link: plink[param]! };
  for (const [key, link] of Object.entries(plink)) {
    if (COMPOSITE_PARAMS[key]?.parts.includes(param) || param.startsWith(`${key}.`)) return { key, link };
  }
  return undefined;
}

function paramLabel(clip: TimelineClip, param: string): string {
  const comp = COMPOSITE_PARAMS[param];
  if (comp) return t(comp.labelKey);
  return paramDescriptor(clip, param)?.label ?? param;
}

/** "{layer} → {parameter}". */
export function referenceLabel(clip: TimelineClip, param: string): string {
  return t("prop.owner_field", { v0: montageSource().displayName(clip), v1: paramLabel(clip, param) });
}

// ---- the reference buffer -----------------------------------------------------------

export function copyAsReference(compId: string, clip: TimelineClip | undefined, param: string): boolean {
  if (!compId || !clip || !param) return false;
  setBuffer({ compId, clipId: clip.id, param, label: referenceLabel(clip, param) });
  return true;
}

export type PasteCheck = { ok: true } | { ok: false; why: string };

const refuse = (key: string): PasteCheck => ({ ok: false, why: t(key) });

function sharesPart(clip: TimelineClip, a: string, b: string): boolean {
  if (a === b) return true;
  const pa = linkParts(clip, a);
  return linkParts(clip, b).some((p) => pa.includes(p));
}

/** Whether a link from the buffer's source to the target would close a loop. */
function closesLoop(montage: Montage, from: ParamLink, target: ParamLink): boolean {
  const seen = new Set<string>();
  let cur: ParamLink | undefined = from;
  while (cur && !seen.has(identity(cur))) {
    seen.add(identity(cur));
    const clip = findClip(findComp(montage, cur.compId), cur.clipId);
    if (!clip) return false;
    if (cur.compId === target.compId && cur.clipId === target.clipId && sharesPart(clip, cur.param, target.param)) return true;
    cur = coveringLink(clip, cur.param)?.link;
  }
  return false;
}

function compatible(montage: Montage, a: ParamLink, b: ParamLink): boolean {
  const ca = findClip(findComp(montage, a.compId), a.clipId);
  const cb = findClip(findComp(montage, b.compId), b.clipId);
  if (!ca || !cb) return false;
  const sa = linkShape(ca, a.param);
  const sb = linkShape(cb, b.param);
  return sa !== undefined && sa === sb && identity(a) !== identity(b) && linkParts(ca, a.param).length === linkParts(cb, b.param).length;
}

export function canPasteReference(compId: string, clip: TimelineClip | undefined, param: string): PasteCheck {
  const src = buffer;
  if (!src) return refuse("links.why.empty");
  const montage = montageSource().openMontage();
  if (!montage) return refuse("links.why.no_montage");
  if (!compId || !clip || !param || !findClip(findComp(montage, compId), clip.id)) return refuse("links.why.no_target");
  const target = { compId, clipId: clip.id, param };
  if (identity(src) === identity(target)) return refuse("links.why.same");
  if (coveringLink(clip, param)) return refuse("links.why.linked");
  if (closesLoop(montage, src, target)) return refuse("links.why.loop");
  if (!compatible(montage, src, target)) return refuse("links.why.types");
  return { ok: true };
}

/** Writes the buffer's link into the target clip and commits it; the patch, or nothing when refused. */
export function pasteReference(compId: string, clip: TimelineClip, param: string): ClipPatch | undefined {
  if (!canPasteReference(compId, clip, param).ok || !buffer) return undefined;
  const { compId: c, clipId, param: p } = buffer;
  const patch: ClipPatch = { plink: { ...(clip.plink ?? {}), [param]: { compId: c, clipId, param: p } } };
  montageSource().patchClip(compId, clip.id, patch);
  return patch;
}

/** Removes the link that covers the parameter; the values and keys already copied stay. */
export function breakReference(_compId: string, clip: TimelineClip, param: string): ClipPatch | undefined {
  const cover = coveringLink(clip, param);
  if (!cover) return undefined;
  const plink = { ...clip.plink };
  delete plink[cover.key];
  return { plink: Object.keys(plink).length > 0 ? plink : null };
}

/** The label of the source a parameter is linked to, or "источник удалён". */
export function linkLabel(montage: Montage, clip: TimelineClip, param: string): string | undefined {
  const cover = coveringLink(clip, param);
  if (!cover) return undefined;
  const { compId, clipId, param: p } = cover.link;
  const src = findClip(findComp(montage, compId), clipId);
  return src && linkShape(src, p) ? referenceLabel(src, p) : t("links.source_gone");
}

// ---- time across link ends ----------------------------------------------------------

/** The chain of nesting clips above a composition, nearest first. */
function nestingChain(montage: Montage, compId: string): TimelineClip[] | undefined {
  const out: TimelineClip[] = [];
  const seen = new Set([compId]);
  for (let n = montageSource().nestingClip(montage, compId); n; n = montageSource().nestingClip(montage, n.comp.id)) {
    out.push(n.clip);
    if (seen.has(n.comp.id)) break;
    seen.add(n.comp.id);
  }
  return out;
}

/** A timeline time of one composition on the timeline of another, through their nesting; nothing under a frozen nesting clip. */
export function carryTime(montage: Montage, fromCompId: string, toCompId: string, t: number): number | undefined {
  if (fromCompId === toCompId) return t;
  for (const nest of nestingChain(montage, fromCompId) ?? []) {
    if (nest.freeze) return undefined;
    t = timelineTime(nest, t);
  }
  const down = nestingChain(montage, toCompId) ?? [];
  for (let i = down.length - 1; i >= 0; i--) t = montageSource().nestedSourceTime(down[i]!, t);
  return t;
}

/** A source key time of one link end on the clock of the other; nothing when it cannot be mapped. */
export function mapLinkTime(montage: Montage, from: { compId: string; clip: TimelineClip }, to: { compId: string; clip: TimelineClip }, u: number): number | undefined {
  if (from.clip.freeze || to.clip.freeze) return undefined;
  const t = carryTime(montage, from.compId, to.compId, timelineTime(from.clip, u));
  if (t === undefined) return undefined;
  const out = sourceTime(to.clip, t);
  return Number.isFinite(out) ? out : undefined;
}

// ---- resolution ------------------------------------------------------------------

interface Working {
  montage: Montage;
  /** compId → clip id → index in its composition. */
  index: Map<string, Map<string, number>>;
}

function clipOf(w: Working, compId: string, clipId: string): TimelineClip | undefined {
  const i = w.index.get(compId)?.get(clipId);
  const comp = w.montage.comps.find((c) => c.id === compId);
  return i === undefined || !comp ? undefined : comp.clips[i];
}

function mapModifier(m: KeyframeModifier, map: (u: number) => number | undefined): KeyframeModifier {
  const r = m as unknown as Record<string, unknown>;
  if (typeof r.from !== "number" || typeof r.to !== "number") return m;
  const from = map(r.from);
  const to = map(r.to);
  return (from === undefined || to === undefined ? { ...m, from: 0, to: 0 } : { ...m, from, to }) as KeyframeModifier;
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/** The patch that copies one source part onto one target part. */
function copyPart(w: Working, src: { compId: string; clip: TimelineClip; part: string }, dst: { compId: string; clip: TimelineClip; part: string }): ClipPatch {
  const { clip: s, part: sp } = src;
  const { clip: d, part: dp } = dst;
  if (isSetting(dp)) {
    const from = montageSource().setting(s, sp);
    const to = montageSource().setting(d, dp);
    if (!from || !to) return {};
    const v = from.get(s);
    return v === to.get(d) ? {} : to.set(d, v);
  }
  const keys = paramKeys(s, sp);
  const mod = paramModifier(s, sp);
  if (!keys && !mod) {
    let patch: ClipPatch = sameJson(staticValue(s, sp), staticValue(d, dp)) ? {} : setStatic(d, dp, staticValue(s, sp));
    if (paramKeys(d, dp)) patch = { ...patch, ...setParamKeys({ ...d, ...patch }, dp, undefined) };
    if (d.kfMod?.[dp]) patch = { ...patch, ...setParamModifier({ ...d, ...patch }, dp, undefined) };
    return patch;
  }
  const map = (u: number) => mapLinkTime(w.montage, src, dst, u);
  const mapped: Keyframe[] = [];
  for (const k of keys ?? []) {
    const u = map(k.t);
    if (u !== undefined) mapped.push({ ...k, t: u });
  }
  const list = sortedKeys(mapped);
  const modOut = mod ? mapModifier(mod, map) : undefined;
  let patch: ClipPatch = {};
  if (!sameJson(list.length > 0 ? list : undefined, paramKeys(d, dp))) patch = setParamKeys(d, dp, list);
  if (!sameJson(modOut, d.kfMod?.[dp])) patch = { ...patch, ...setParamModifier({ ...d, ...patch }, dp, modOut) };
  return patch;
}

function applyPatch(w: Working, compId: string, clipId: string, patch: ClipPatch): void {
  const ci = w.montage.comps.findIndex((c) => c.id === compId);
  const i = w.index.get(compId)?.get(clipId);
  if (ci < 0 || i === undefined) return;
  const comp = w.montage.comps[ci]!;
  const clips = [...comp.clips];
  clips[i] = { ...clips[i]!, ...patch };
  const comps = [...w.montage.comps];
  comps[ci] = { ...comp, clips };
  w.montage = { ...w.montage, comps };
}

function onePass(w: Working, links: readonly { compId: string; clipId: string; key: string }[]): boolean {
  let changed = false;
  for (const { compId, clipId, key } of links) {
    const target = clipOf(w, compId, clipId);
    const link = target?.plink?.[key];
    if (!target || !link) continue;
    const source = clipOf(w, link.compId, link.clipId);
    if (!source) continue;
    const sParts = linkParts(source, link.param);
    const dParts = linkParts(target, key);
    if (sParts.length !== dParts.length) continue;
    let cur = target;
    let patch: ClipPatch = {};
    sParts.forEach((sp, i) => {
      const step = copyPart(w, { compId: link.compId, clip: source, part: sp }, { compId, clip: cur, part: dParts[i]! });
      patch = { ...patch, ...step };
      cur = { ...cur, ...step };
    });
    if (Object.keys(patch).length === 0) continue;
    applyPatch(w, compId, clipId, patch);
    changed = true;
  }
  return changed;
}

/** The montage with every link applied, at most min(links, 16) passes. */
export function resolveLinks(montage: Montage): Montage {
  const links: { compId: string; clipId: string; key: string }[] = [];
  const index = new Map<string, Map<string, number>>();
  for (const comp of montage.comps) {
    const ids = new Map<string, number>();
    comp.clips.forEach((c, i) => {
      ids.set(c.id, i);
      for (const key of Object.keys(c.plink ?? {})) links.push({ compId: comp.id, clipId: c.id, key });
    });
    index.set(comp.id, ids);
  }
  const w: Working = { montage, index };
  const passes = Math.min(links.length, MAX_PASSES);
  for (let p = 0; p < passes; p++) if (!onePass(w, links)) break;
  return w.montage;
}

