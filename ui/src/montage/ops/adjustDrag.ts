// Dragging adjustment layers: moving (onto another video track when the
// place there is free), trimming an edge, and moving with pushing.
import { uid } from "../../core/model/uid";
import { frameRound } from "../cliptime";
import { editText } from "../texts";
import type { AdjustmentLayer, OpResult, WorkingTimeline } from "../types";
import { unchanged } from "./clips";
import { clipsIn } from "../idSet";

const MIN_LEN = 0.04;
const overlaps = (a: Pick<AdjustmentLayer, "at" | "out">, b: Pick<AdjustmentLayer, "at" | "out">) => a.at < b.at + b.out - 0.0001 && b.at < a.at + a.out - 0.0001;
const clashes = (tl: WorkingTimeline, layer: AdjustmentLayer) => tl.adjust.some((o) => o.id !== layer.id && o.above === layer.above && overlaps(o, layer));
const put = (tl: WorkingTimeline, layer: AdjustmentLayer): OpResult => ({ tl: { ...tl, adjust: tl.adjust.map((a) => (a.id === layer.id ? layer : a)) } });

/** Moves to a start (and track); a place that overlaps another layer there is ignored. */
export function moveAdjustmentLayer(tl: WorkingTimeline, id: string, at: number, above?: string): OpResult {
  const layer = tl.adjust.find((a) => a.id === id);
  if (!layer) return unchanged(tl);
  const target = above && tl.tracks.find((t) => t.id === above && t.kind === "video") ? above : layer.above;
  const moved = { ...layer, at: Math.max(0, frameRound(at, tl.fps)), above: target };
  if (clashes(tl, moved)) {
    const here = { ...moved, above: layer.above };
    return clashes(tl, here) ? unchanged(tl) : put(tl, here);
  }
  return put(tl, moved);
}

/** One edge to a time, at least 0.04 s long; an overlap is ignored. */
export function trimAdjustmentLayer(tl: WorkingTimeline, id: string, edge: "left" | "right", t: number): OpResult {
  const layer = tl.adjust.find((a) => a.id === id);
  if (!layer) return unchanged(tl);
  const r = frameRound(t, tl.fps);
  const end = layer.at + layer.out;
  const next =
    edge === "left"
      ? { ...layer, at: Math.max(0, Math.min(end - MIN_LEN, r)), out: end - Math.max(0, Math.min(end - MIN_LEN, r)) }
      : { ...layer, out: Math.max(MIN_LEN, r - layer.at) };
  return clashes(tl, next) ? unchanged(tl) : put(tl, next);
}

/** Onto another video track; what overlaps there is pushed one track further the same way, until nothing does. */
export function pushAdjustmentLayer(tl: WorkingTimeline, id: string, above: string): OpResult {
  const video = tl.tracks.filter((t) => t.kind === "video");
  const layer = tl.adjust.find((a) => a.id === id);
  const from = video.findIndex((t) => t.id === layer?.above);
  const to = video.findIndex((t) => t.id === above);
  if (!layer || to < 0 || from === to) return unchanged(tl);
  const step = to > from ? 1 : -1;
  let adjust = tl.adjust.map((a) => (a.id === id ? { ...a, above } : a));
  let pushing = [id];
  for (let pass = 0, lane = to; pass < video.length && pushing.length; pass++, lane += step) {
    const here = adjust.filter((a) => a.above === video[lane]!.id);
    const movers = here.filter((a) => !pushing.includes(a.id) && here.some((p) => pushing.includes(p.id) && overlaps(a, p)));
    if (!movers.length) return { tl: { ...tl, adjust } };
    const next = video[lane + step];
    if (!next) return unchanged(tl);
    const ids = new Set(movers.map((a) => a.id));
    adjust = adjust.map((a) => (ids.has(a.id) ? { ...a, above: next.id } : a));
    pushing = [...ids];
  }
  return pushing.length ? unchanged(tl) : { tl: { ...tl, adjust } };
}

/** Ctrl+D on adjustment layers: each copy right after itself, or after whatever blocks that place (up to 64 tries). */
export function duplicateAdjustmentLayers(tl: WorkingTimeline, ids: readonly string[]): OpResult & { ids: string[] } {
  let adjust = tl.adjust;
  const made: string[] = [];
  for (const layer of clipsIn(tl.adjust, ids)) {
    const copy = { ...layer, id: uid(), effects: layer.effects.map((e) => ({ ...e, id: uid() })), at: layer.at + layer.out };
    let placed = false;
    for (let i = 0; i < 64 && !placed; i++) {
      const blocker = adjust.find((o) => o.above === copy.above && overlaps(o, copy));
      if (!blocker) placed = true;
      else copy.at = blocker.at + blocker.out;
    }
    if (!placed) return { tl, toast: editText("adjust_no_room"), ids: [] };
    adjust = [...adjust, copy];
    made.push(copy.id);
  }
  return made.length ? { tl: { ...tl, adjust }, ids: made } : { tl, ids: [] };
}
