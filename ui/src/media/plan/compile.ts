// A frame description into a compiled frame: the layers in order, each made
// into a texture and composited; groups, track groups and adjustment layers;
// nested compositions compiled in place; the first failure stops the frame
// with a reason the viewer shows when it draws the page-element way instead.
import { BLEND_OPERATION, blendOf } from "../../montage/effects/blend";
import { enabledEffects } from "../../montage/effects/registry";
import type { MediaSource, TimelineClip } from "../../montage/types";
import { parseBackground } from "./background";
import { composite, type MatteKind } from "./draw";
import { free, ops, pop, push, tempBase, type FrameState } from "./frameState";
import { addToPlate, adjustAll, finishGroup, openGroup, type GroupRecord } from "./groups";
import { layerTexture, type LayerAnswer, type LayerOptions } from "./layer";
import { MBLUR_MODE, PASS, PassBuilder, ROUNDING, type BlendOpName } from "../fx";
import { routeCheck } from "./route";
import type { CompileResult, Env, FrameDesc, FrameLayer, FrameRef, LayerReport, LayerResult } from "./types";

const FLAG = { HIDDEN: 1, ADJUST: 8, CONTAINER: 16 } as const;
const SKIPPED_GENERATORS = new Set(["null", "ctrl", "vgen"]);
/** Nested compositions compile below this depth. */
const MAX_DEPTH = 4;

export interface CompileOptions {
  random?: () => number;
}

class Stop {
  constructor(
    readonly reason: string,
    /** The layer that stopped the frame and its cause, when one did. */
    readonly layer: { id: string; cause: string } | null = null,
  ) {}
}

function blendOpOf(clip: TimelineClip): BlendOpName {
  return BLEND_OPERATION[blendOf(clip)] as BlendOpName;
}

/** Output size of a composition in this environment. */
export function outputSize(env: Pick<Env, "W" | "H" | "exact" | "k">): { w: number; h: number } {
  const r = env.exact ? 1 : env.k;
  return { w: Math.max(1, Math.round(env.W * r)), h: Math.max(1, Math.round(env.H * r)) };
}

export function compileFrame(desc: FrameDesc, env: Env, o: CompileOptions = {}): CompileResult {
  const size = outputSize(env);
  const st: FrameState = {
    env,
    segs: [],
    w: size.w,
    h: size.h,
    depth: 0,
    nested: false,
    float: false,
    precision: env.precision,
    nextHandle: { v: tempBase(o.random) },
  };
  const layers: LayerReport[] = [];
  const reason = compileLayers(st, desc, layers);
  if (reason) return { ok: false, reason, layers, job: null };
  return {
    ok: true,
    reason: "",
    layers,
    job: {
      w: size.w,
      h: size.h,
      segs: st.segs,
      bg: parseBackground(desc.bg),
      stage8: env.stage8 && !st.float,
      precision: st.precision,
      linear: env.linear,
      frame: env.frame,
    },
  };
}

interface LoopState {
  group: { index: number; rec: GroupRecord } | null;
  track: { id: string; rec: GroupRecord } | null;
  targeted: Set<string>;
}

/** Compile the layers of one description onto the current target; a reason on failure. */
function compileLayers(st: FrameState, desc: FrameDesc, reports: LayerReport[]): string {
  const refs = desc.refs ?? [];
  const ls: LoopState = {
    group: null,
    track: null,
    targeted: new Set(desc.layers.filter((l) => l.flags & FLAG.ADJUST && l.extra.scope === "one" && l.extra.target).map((l) => l.extra.target!)),
  };
  try {
    desc.layers.forEach((layer, i) => {
      const ref = refs[i] ?? { clip: null, source: null, adj: null, mb: null };
      // Leaving a group finishes it.
      if (ls.group && layer.parent !== ls.group.index) closeGroup(st, ls);
      onTrack(st, ls, layer);
      const report = compileLayer(st, ls, layer, ref, i);
      reports.push(report);
    });
    if (ls.group) closeGroup(st, ls);
    if (ls.track) dropTrack(st, ls);
  } catch (e) {
    if (!(e instanceof Stop)) throw e;
    if (e.layer) reports.push({ id: e.layer.id, route: "none", because: e.layer.cause });
    return e.reason;
  }
  return "";
}

function closeGroup(st: FrameState, ls: LoopState): void {
  const g = ls.group!;
  ls.group = null;
  const cause = finishGroup(st, g.rec);
  if (cause) throw new Stop(`${g.rec.id}: ${cause}`, { id: g.rec.id, cause });
}

function dropTrack(st: FrameState, ls: LoopState): void {
  free(st, ls.track!.rec.plate);
  free(st, ls.track!.rec.pre);
  ls.track = null;
}

function onTrack(st: FrameState, ls: LoopState, layer: FrameLayer): void {
  if (layer.flags & FLAG.ADJUST) return;
  const track = layer.extra.track;
  if (ls.track && ls.track.id !== track) dropTrack(st, ls);
  if (!ls.track && track && ls.targeted.has(track)) ls.track = { id: track, rec: openGroup(st, track, null, true) };
}

const fail = (layer: FrameLayer, cause: string): never => {
  throw new Stop(`${layer.id}: ${cause}`, { id: layer.id, cause });
};

function compileLayer(st: FrameState, ls: LoopState, layer: FrameLayer, ref: FrameRef, index: number): LayerReport {
  const clip = ref.clip;
  if (layer.flags & FLAG.ADJUST) return adjustLayer(st, ls, layer, ref);
  if (layer.flags & FLAG.CONTAINER) {
    ls.group = { index, rec: openGroup(st, layer.id, clip) };
    return { id: layer.id, route: "gpu", because: "group" };
  }
  if (layer.flags & FLAG.HIDDEN) return { id: layer.id, route: "skip", because: "hidden" };
  if (!clip) fail(layer, "no-clip");
  if (clip!.gen && SKIPPED_GENERATORS.has(String(clip!.gen.type))) return { id: layer.id, route: "skip", because: String(clip!.gen.type) };
  if (layer.extra.mb !== undefined && !clip!.gen) fail(layer, "motion-blur copies of a media layer");
  return drawClip(st, ls, layer, clip!, ref);
}

function adjustLayer(st: FrameState, ls: LoopState, layer: FrameLayer, ref: FrameRef): LayerReport {
  const clip = ref.clip;
  let cause: string | null = null;
  if (clip) {
    const scopeOne = layer.extra.scope === "one";
    if (scopeOne && ls.track && ls.track.id === layer.extra.target && enabledEffects(clip).length) {
      const rec = ls.track.rec;
      ls.track = null;
      rec.owner = clip;
      cause = finishGroup(st, rec);
    } else {
      cause = adjustAll(st, clip, layer.extra.scope);
    }
  }
  if (cause) fail(layer, cause);
  return { id: layer.id, route: "gpu", because: "" };
}

function drawClip(st: FrameState, ls: LoopState, layer: FrameLayer, clip: TimelineClip, ref: FrameRef): LayerReport {
  const e = st.env;
  const route = routeCheck(clip, e.route);
  if (route.route === "legacy" && (st.nested || !e.legacySource)) fail(layer, `${st.nested ? "precomp-fx-legacy" : "fx-legacy"}: ${route.because}`);
  const temps: number[] = [];
  let src: LayerOptions["src"];
  if (ref.source?.kind === "comp" && !e.precompAsSource) {
    const nested = compileNested(st, layer, clip, ref.source, ref.mb);
    temps.push(nested.handle);
    src = nested;
  }
  const matte = layer.extra.matte ? buildMatte(st, layer, e.matteSource(clip)) : null;
  if (matte && matte.direct === false) temps.push(matte.handle);
  const opacity = (clip.opacity ?? 1) * (layer.extra.alpha ?? 1);
  const built = ref.mb?.rerender && ref.mb.clips.length ? rerender(st, layer, clip, ref, route.route, opacity) : layerTexture(st, layer, clip, ref.source, { route: route.route, opacity, src, xf: ref.mb?.clips, jitter: ref.mb?.jitter });
  if ("error" in built) fail(layer, built.error);
  const result = (built as { result: LayerResult }).result;
  const how = { blend: blendOpOf(clip), matte: matte ? { result: matte, type: (layer.extra.matteType ?? "alpha") as MatteKind } : null };
  const b = new PassBuilder(e.stage8);
  composite(b, result, how);
  ops(st, b.passes);
  const plate = ls.group && layer.parent === ls.group.index ? ls.group.rec : ls.track && ls.track.id === layer.extra.track ? ls.track.rec : null;
  if (plate) addToPlate(st, plate, result, how);
  for (const t of temps) free(st, t);
  if (!result.direct) free(st, result.handle);
  return { id: layer.id, route: route.route, because: route.because };
}

/** The track matte's layer, built like a layer of its own. */
function buildMatte(st: FrameState, layer: FrameLayer, m: { clip: TimelineClip; source: MediaSource | null } | null): LayerResult {
  if (!m) fail(layer, "track-matte source");
  const route = routeCheck(m!.clip, st.env.route);
  if (route.route === "legacy") fail(layer, `track-matte fx-legacy: ${route.because}`);
  if (m!.source?.kind === "comp") fail(layer, "track-matte from a precomp");
  const matteLayerDesc: FrameLayer = { id: `tm:${m!.clip.id}`, kind: "matte" as FrameLayer["kind"], parent: -1, flags: 0, extra: {} };
  const built = layerTexture(st, matteLayerDesc, m!.clip, m!.source, { route: "gpu", opacity: m!.clip.opacity ?? 1 });
  if ("error" in built) fail(layer, `track-matte ${built.error}`);
  return (built as { result: LayerResult }).result;
}

/** A nested composition compiled between a push of its size and a pop into a temporary. */
function compileNested(st: FrameState, layer: FrameLayer, clip: TimelineClip, source: MediaSource, mb: unknown): { handle: number; w: number; h: number } {
  if (st.depth + 1 > MAX_DEPTH) fail(layer, "precomp");
  const n = st.env.nested(clip, source, mb);
  if (!n) fail(layer, "precomp");
  const nf = n!;
  const parent = st.env;
  const saved = { env: st.env, w: st.w, h: st.h, depth: st.depth, nested: st.nested };
  push(st, nf.W, nf.H, [0, 0, 0, 0]);
  st.env = { ...parent, W: nf.W, H: nf.H, t: nf.t, frame: nf.frame, stage8: nf.stage8, precision: nf.precision, linear: nf.linear ?? parent.linear, k: 1, exact: true, keyPrefix: `${parent.keyPrefix}${clip.id}/` };
  st.w = nf.W;
  st.h = nf.H;
  st.depth++;
  st.nested = true;
  if (nf.precision === 1) st.precision = 1;
  if (!nf.stage8) st.float = true;
  const reports: LayerReport[] = [];
  const reason = compileLayers(st, nf.desc, reports);
  Object.assign(st, saved);
  if (reason) throw new Stop(`${layer.id} > ${reason}`);
  if (nf.stage8 && !parent.stage8) {
    const b = new PassBuilder(true);
    b.copy(0, 0, 0, ROUNDING.round);
    ops(st, b.passes);
  }
  return { handle: pop(st), w: nf.W, h: nf.H };
}

/** Motion blur by re-rendering the layer at each subframe time and accumulating the results. */
function rerender(st: FrameState, layer: FrameLayer, clip: TimelineClip, ref: FrameRef, route: "gpu" | "legacy", opacity: number): LayerAnswer {
  const mb = ref.mb!;
  const env = st.env;
  const parts: LayerResult[] = [];
  const count = mb.clips.length;
  try {
    for (let j = 0; j < count; j++) {
      const sub = mb.clips[j]!;
      st.env = { ...env, t: mb.times[j] ?? env.t };
      const id = clip.gen ? `${layer.id}#s${j}` : layer.id;
      const built = layerTexture(st, { ...layer, id }, sub, ref.source, { route, opacity });
      if ("error" in built) return built;
      parts.push(built.result);
    }
  } finally {
    st.env = env;
  }
  push(st, st.w, st.h);
  const b = new PassBuilder(env.stage8);
  let box: [number, number, number, number] = [Infinity, Infinity, -Infinity, -Infinity];
  parts.forEach((r, j) => {
    const aff = r.affine ?? [1, 0, 0, 1, -r.x, -r.y];
    const rb = r.box ?? [r.x, r.y, r.x + r.w, r.y + r.h];
    box = [Math.min(box[0], rb[0]), Math.min(box[1], rb[1]), Math.max(box[2], rb[2]), Math.max(box[3], rb[3])];
    b.pass(PASS.mblur, { 0: [1, 0, 0, MBLUR_MODE.accumulate], 1: [0, 0, j === 0 ? 1 : 0, 1 / count], 2: [0, 0, st.w, st.h] }, { table: aff, handle: r.handle });
  });
  ops(st, b.passes);
  const handle = pop(st);
  for (const r of parts) if (!r.direct) free(st, r.handle);
  return {
    result: { handle, w: st.w, h: st.h, x: 0, y: 0, affine: null, mbs: null, jitter: 0, box, alphaMul: null, direct: false, nearest: false, sum: true },
  };
}
