// Composition mode: layer order and groups.
import { montageSource } from "../composition";
import type { TimelineClip } from "../clip";
import type { LayerGroup, OpResult, WorkingTimeline } from "../types";
import { unchanged } from "./clips";
import { clipsIn } from "../idSet";

const isControl = (tl: WorkingTimeline, c: TimelineClip) => tl.tracks.find((t) => t.id === c.trackId)?.kind === "ctrl" || c.gen?.type === "control";

/** The clips front to back, with the new ranks given by position. */
function reorder(tl: WorkingTimeline, order: TimelineClip[]): OpResult {
  // Control layers always stay in front of all others.
  const sorted = [...order.filter((c) => isControl(tl, c)), ...order.filter((c) => !isControl(tl, c))];
  const rank = new Map(sorted.map((c, i) => [c.id, i]));
  if (tl.clips.every((c) => c.z === rank.get(c.id))) return unchanged(tl);
  return { tl: { ...tl, clips: tl.clips.map((c) => ({ ...c, z: rank.get(c.id)! })) } };
}

export type LayerMove = "front" | "forward" | "backward" | "back";

export function moveLayers(tl: WorkingTimeline, selection: readonly string[], how: LayerMove): OpResult {
  const ids = new Set(selection);
  const stack = [...tl.clips].sort((a, b) => a.z! - b.z!);
  const picked = stack.filter((c) => ids.has(c.id));
  if (!picked.length) return unchanged(tl);
  const rest = stack.filter((c) => !ids.has(c.id));
  let at: number;
  if (how === "front") at = 0;
  else if (how === "back") at = rest.length;
  else if (how === "forward") {
    const front = stack.indexOf(picked[0]!);
    const over = stack.slice(0, front).filter((c) => !ids.has(c.id)).pop();
    at = over ? rest.indexOf(over) : 0;
  } else {
    const back = stack.indexOf(picked[picked.length - 1]!);
    const under = stack.slice(back + 1).find((c) => !ids.has(c.id));
    at = under ? rest.indexOf(under) + 1 : rest.length;
  }
  return reorder(tl, [...rest.slice(0, at), ...picked, ...rest.slice(at)]);
}

/** Ctrl+G: "Группа {n}" with the smallest free n; members next to each other at the frontmost one's place. */
export function groupLayers(tl: WorkingTimeline, selection: readonly string[], id: string): OpResult {
  const ids = new Set(selection);
  const members = tl.clips.filter((c) => ids.has(c.id));
  if (members.length < 2) return unchanged(tl);
  const used = new Set((tl.groups ?? []).map((g) => g.name));
  let n = 1;
  while (used.has(`Группа ${n}`)) n++;
  const group: LayerGroup = { id, name: `Группа ${n}`, color: null };
  const stack = [...tl.clips].sort((a, b) => a.z! - b.z!);
  const first = stack.findIndex((c) => ids.has(c.id));
  const picked = stack.filter((c) => ids.has(c.id)).map((c) => ({ ...c, groupId: id }));
  const rest = stack.filter((c) => !ids.has(c.id));
  const order = [...rest.slice(0, first), ...picked, ...rest.slice(first)];
  const out = reorder({ ...tl, clips: tl.clips.map((c) => (ids.has(c.id) ? { ...c, groupId: id } : c)) }, order);
  return { tl: { ...out.tl, clips: out.tl.clips.map((c) => (ids.has(c.id) ? { ...c, groupId: id } : c)), groups: [...(tl.groups ?? []), group] } };
}

/** Ctrl+Shift+G or "Убрать из группы": members leave the group with its transform baked in at t. */
export function ungroupLayers(tl: WorkingTimeline, selection: readonly string[], t: number, whole = true): OpResult {
  const picked = clipsIn(tl.clips, selection).filter((c) => c.groupId);
  if (!picked.length) return unchanged(tl);
  const groups = new Set(picked.map((c) => c.groupId));
  const leaving = new Set(whole ? tl.clips.filter((c) => groups.has(c.groupId!)).map((c) => c.id) : picked.map((c) => c.id));
  const clips = tl.clips.map((c) => (leaving.has(c.id) ? { ...c, ...bakeGroup(tl, c, t), groupId: null } : c));
  return { tl: { ...tl, clips } };
}

/** The group's transform folded into the member's own, so nothing moves when it leaves. */
function bakeGroup(tl: WorkingTimeline, c: TimelineClip, t: number): Partial<TimelineClip> {
  const g = montageSource().groupTransform(tl as never, c, t);
  if (!g) return {};
  const x = c.x ?? 0;
  const y = c.y ?? 0;
  const rad = (g.rot * Math.PI) / 180;
  const rot = ((((c.rot ?? 0) + g.rot) % 360) + 360) % 360;
  return {
    x: Math.round(g.x + g.scale * (x * Math.cos(rad) - y * Math.sin(rad))),
    y: Math.round(g.y + g.scaleY * (x * Math.sin(rad) + y * Math.cos(rad))),
    scale: (c.scale ?? 1) * g.scale,
    scaleY: c.scaleY == null ? (g.scaleY !== g.scale ? (c.scale ?? 1) * g.scaleY : null) : c.scaleY * g.scaleY,
    rot,
  };
}
