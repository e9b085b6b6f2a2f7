// Groups, track groups and adjustment layers: a plate of what the group drew,
// processed by the owner's effects and laid back over the snapshot taken
// before the group began.
import { enabledEffects } from "../../montage/effects/registry";
import { featheredMasks } from "../../montage/effects/masks";
import type { TimelineClip } from "../../montage/types";
import { blend, composite, cutBy, type CompositeOptions } from "./draw";
import { hasImageEffect, runEffects } from "./effects";
import { free, ops, pop, push, snap, type FrameState } from "./frameState";
import { COPY_MODE, PASS, PassBuilder, PLACE_MODE } from "../fx";
import { routeCheck } from "./route";
import type { FxImages, LayerResult, Texture } from "./types";

export interface GroupRecord {
  id: string;
  pre: number;
  plate: number;
  owner: TimelineClip | null;
}

/** Whether an owner changes what its group drew: effects or masks. */
export const processes = (owner: TimelineClip | null): boolean => !!owner && (enabledEffects(owner).length > 0 || featheredMasks(owner).length > 0);

/** A group record; a group whose owner changes nothing needs no snapshot (a track group learns its owner later). */
export function openGroup(st: FrameState, id: string, owner: TimelineClip | null, track = false): GroupRecord {
  return { id, pre: track || processes(owner) ? snap(st) : 0, plate: 0, owner };
}

/** Lay a kept texture at (0, 0) over slot 0, or in place of it with `replace`. */
const place = (b: PassBuilder, handle: number, replace = false) => b.pass(PASS.place, { 0: [PLACE_MODE.at, replace ? 1 : 0, 0, 0] }, { handle });

/** Add a layer to the group's plate: a new output-size plate with the old one and the layer. */
export function addToPlate(st: FrameState, g: GroupRecord, r: LayerResult, o: CompositeOptions): void {
  if (!g.pre) return;
  push(st, st.w, st.h);
  const b = new PassBuilder(st.env.stage8);
  if (g.plate) place(b, g.plate);
  composite(b, r, o);
  ops(st, b.passes);
  const plate = pop(st);
  free(st, g.plate);
  g.plate = plate;
}

interface Prepared {
  mask: Texture | null;
  images: FxImages;
}

/** The route, mask and images of a clip whose effects process a plate; a cause text when it cannot. */
function prepare(st: FrameState, clip: TimelineClip, legacyText: string): Prepared | string {
  const e = st.env;
  const route = routeCheck(clip, e.route);
  if (route.route !== "gpu") return `${legacyText}${route.because}`;
  let mask: Texture | null = null;
  if (featheredMasks(clip).length) {
    mask = e.matte(clip, { id: clip.id, t: e.t, frame: e.frame, keyPrefix: e.keyPrefix, exact: e.exact });
    if (!mask) return "no-matte";
  }
  let images: FxImages = {};
  if (hasImageEffect(clip)) {
    const got = e.fxImages(clip, { w: e.W, h: e.H, smear: !mask, masked: !!mask, paintT: e.t });
    if ("pending" in got) return "pending: fx-image";
    images = got;
  }
  return { mask, images };
}

/** Push, lay the picture, run the effects, centre a resized result, pop. */
function processed(st: FrameState, clip: TimelineClip, handle: number, p: Prepared, premul: boolean): number | string {
  const e = st.env;
  push(st, st.w, st.h);
  const b = new PassBuilder(e.stage8);
  place(b, handle);
  const run = runEffects(b, clip, st.w, st.h, { t: e.t, frame: e.frame, fix: e.fix, compute: e.compute, images: p.images, mask: null, premul });
  if (run.error) return run.error;
  if (run.w !== st.w || run.h !== st.h) {
    const a = b.slot();
    b.copy(0, a);
    b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, Math.trunc((st.w - run.w) / 2), Math.trunc((st.h - run.h) / 2)] }, { aux: a, w: st.w, h: st.h });
  }
  ops(st, b.passes);
  return pop(st);
}

/** Lay a processed full-frame picture over slot 0, through the mask when there is one. */
function layOver(b: PassBuilder, handle: number, mask: Texture | null): void {
  if (!mask) {
    place(b, handle);
    return;
  }
  const l = b.slot();
  b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, 0, 0] }, { handle, dst: l });
  const m = b.slot();
  b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, 0, 0] }, { handle: mask.handle, dst: m });
  const ch = b.slot();
  b.copy(m, ch, COPY_MODE.alpha);
  const cut = b.slot();
  cutBy(b, l, ch, cut);
  blend(b, "over", 0, cut, 0);
}

/** Finish a group: the owner's effects on its plate, laid over the snapshot taken before it. */
export function finishGroup(st: FrameState, g: GroupRecord): string | null {
  const owner = g.owner;
  const done = () => {
    free(st, g.plate);
    free(st, g.pre);
  };
  if (!g.plate || !processes(owner)) {
    done();
    return null;
  }
  const p = prepare(st, owner!, "fx-legacy: ");
  if (typeof p === "string") return p;
  const out = processed(st, owner!, g.plate, p, true);
  if (typeof out === "string") return out;
  const b = new PassBuilder(st.env.stage8);
  // The snapshot replaces what the group drew; the processed plate goes over it.
  place(b, g.pre, true);
  layOver(b, out, p.mask);
  ops(st, b.passes);
  free(st, out);
  done();
  return null;
}

/** An adjustment layer over everything below it. */
export function adjustAll(st: FrameState, clip: TimelineClip, scope: string | undefined): string | null {
  if (enabledEffects(clip).length === 0) return null;
  const route = routeCheck(clip, st.env.route);
  if (route.route !== "gpu") return `adjust-fx-legacy: ${route.because}`;
  if (scope === "one") return "adjust-scope-one";
  const p = prepare(st, clip, "adjust-fx-legacy: ");
  if (typeof p === "string") return p;
  const shot = snap(st);
  const out = processed(st, clip, shot, p, false);
  if (typeof out === "string") return out;
  const b = new PassBuilder(st.env.stage8);
  layOver(b, out, p.mask);
  ops(st, b.passes);
  free(st, out);
  free(st, shot);
  return null;
}
