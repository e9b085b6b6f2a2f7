// The arrangements that travel with a version: the picture-set grid of a
// session's pictures and the frames of the canvas (or of a session whose
// pictures came from frames), each kept within the 64 KiB the service takes
// by dropping detail step by step.
import type { ReviewBoard, ReviewSession, ReviewVersion } from "../model/session";

export const LAYOUT_BYTES = 64 * 1024;
export const TILE = 1000;
export const GAP = 40;
export const PER_ROW = 3;
export const MAX_DEPTH = 32;
export const FRAME_UNITS = 10000;
const NAME_MAX = 80;
const GROUP_MAX = 64;

export type Box = [number, number, number, number];

export const jsonBytes = (v: unknown): number => new TextEncoder().encode(JSON.stringify(v)).length;
const fits = (v: unknown): boolean => jsonBytes(v) <= LAYOUT_BYTES;
const cut = (s: string, n: number): string => [...s].slice(0, n).join("");

// ---- picture sets

/** The stored order (unknown ids dropped, missing ones appended) without the switched-off ids. */
export function pictureOrder(ids: readonly string[], stored?: { order: readonly string[]; off: readonly string[] } | null): string[] {
  const known = new Set(ids);
  const order = (stored?.order ?? []).filter((id, i, all) => known.has(id) && all.indexOf(id) === i);
  for (const id of ids) if (!order.includes(id)) order.push(id);
  const off = new Set(stored?.off ?? []);
  return order.filter((id) => !off.has(id));
}

export interface LayoutItem {
  item_id: string;
  x?: number;
  y?: number;
  w?: number;
  h?: number;
}

/** The picture fitted and centred in tile `i` of the grid by its aspect. */
export function tileBox(i: number, w: number, h: number): Box {
  const x0 = (i % PER_ROW) * (TILE + GAP);
  const y0 = Math.floor(i / PER_ROW) * (TILE + GAP);
  if (!(w > 0) || !(h > 0)) return [x0, y0, TILE, TILE];
  const bw = w >= h ? TILE : (TILE * w) / h;
  const bh = w >= h ? (TILE * h) / w : TILE;
  return [x0 + (TILE - bw) / 2, y0 + (TILE - bh) / 2, bw, bh];
}

const boxItem = (item_id: string, b: Box): LayoutItem => ({
  item_id,
  x: Math.round(b[0]),
  y: Math.round(b[1]),
  w: Math.round(b[2]),
  h: Math.round(b[3]),
});

/** The picture-set layout of the pictures in order; a picture placed on the works board keeps its place. */
export function pictureLayout(pictures: ReadonlyArray<Pick<ReviewVersion, "id" | "w" | "h">>, board?: ReviewBoard | null): { items: LayoutItem[] } {
  const full = { items: pictures.map((p, i) => boxItem(p.id, board?.pos[p.id] ?? tileBox(i, p.w, p.h))) };
  return fits(full) ? full : { items: pictures.map((p) => ({ item_id: p.id })) };
}

// ---- frames

export interface CanvasNode {
  id: string;
  name?: string;
  /** Absolute box on the canvas. */
  box: Box;
  visible?: boolean;
  /** A frame: its background and its own elements go apart unless sent flat. */
  frame?: boolean;
  kids?: CanvasNode[];
}

export interface ChosenFrame {
  id: string;
  name: string;
  box: Box;
  kids: CanvasNode[];
}

export interface PlanItem {
  item_id: string;
  /** Relative to the frame, rounded. */
  box: Box;
  parent: string | null;
  /** A background picture without its elements. */
  bare?: true;
}

export interface FramePlan {
  group_id: string;
  name: string;
  w: number;
  h: number;
  items: PlanItem[];
}

function clip(b: Box, to: Box): Box | null {
  const x = Math.max(b[0], to[0]);
  const y = Math.max(b[1], to[1]);
  const r = Math.min(b[0] + b[2], to[0] + to[2]);
  const bottom = Math.min(b[1] + b[3], to[1] + to[3]);
  return r - x >= 1 && bottom - y >= 1 ? [x, y, r - x, bottom - y] : null;
}

/**
 * What a frame sends: its whole picture first, then every visible element
 * down the tree (a nested frame as its bare background followed by its own
 * elements, unless `flat` sends it as one picture), each clipped to its
 * parent, at most 32 levels deep; boxes below 1 × 1 are dropped.
 */
export function framePlan(frame: ChosenFrame, flat = false): FramePlan {
  const [fx, fy, fw, fh] = frame.box;
  const rel = (b: Box): Box => [Math.round(b[0] - fx), Math.round(b[1] - fy), Math.round(b[2]), Math.round(b[3])];
  const items: PlanItem[] = [{ item_id: `${frame.id}~bg`, box: [0, 0, Math.round(fw), Math.round(fh)], parent: null, bare: true }];
  const walk = (nodes: readonly CanvasNode[], parentBox: Box, parent: string, depth: number): void => {
    if (depth > MAX_DEPTH) return;
    for (const node of nodes) {
      if (node.visible === false) continue;
      const box = clip(node.box, parentBox);
      if (!box) continue;
      if (node.frame && !flat) {
        items.push({ item_id: `${node.id}~bg`, box: rel(box), parent, bare: true });
        walk(node.kids ?? [], box, node.id, depth + 1);
      } else items.push({ item_id: node.id, box: rel(box), parent });
    }
  };
  walk(frame.kids, frame.box, frame.id, 1);
  return { group_id: frame.id, name: frame.name, w: Math.round(fw), h: Math.round(fh), items };
}

/** The frames layout, as full as fits in 64 KiB: then without names and parents, then item ids only, then group ids only. */
export function framesLayout(plans: readonly FramePlan[]): { layout: { frames: unknown[] }; fits: boolean } {
  const steps: Array<(p: FramePlan) => unknown> = [
    (p) => ({
      group_id: p.group_id,
      name: cut(p.name, NAME_MAX),
      w: p.w,
      h: p.h,
      items: p.items.map((i) => ({ item_id: i.item_id, x: i.box[0], y: i.box[1], w: i.box[2], h: i.box[3], parent: i.parent })),
    }),
    (p) => ({ group_id: p.group_id, w: p.w, h: p.h, items: p.items.map((i) => ({ item_id: i.item_id, x: i.box[0], y: i.box[1], w: i.box[2], h: i.box[3] })) }),
    (p) => ({ group_id: p.group_id, w: p.w, h: p.h, items: p.items.map((i) => ({ item_id: i.item_id })) }),
    (p) => ({ group_id: p.group_id }),
  ];
  let layout = { frames: [] as unknown[] };
  for (const step of steps) {
    layout = { frames: plans.map(step) };
    if (fits(layout)) return { layout, fits: true };
  }
  return { layout, fits: false };
}

/** Each frame counts as its whole picture plus its items. */
export const frameCount = (p: Pick<FramePlan, "items">): number => 1 + p.items.length;

export type FrameSplit = { ok: true; n: number } | { ok: false; single: boolean; n: number; max: number; parts: number };

/** Whether the frames go in one send under `max` pictures; else how many greedy parts they need. */
export function splitFrames(plans: ReadonlyArray<Pick<FramePlan, "items">>, max: number | null): FrameSplit {
  const n = plans.reduce((s, p) => s + frameCount(p), 0);
  if (max === null || n <= max) return { ok: true, n };
  if (plans.some((p) => frameCount(p) > max)) return { ok: false, single: true, n, max, parts: 0 };
  let parts = 1;
  let used = 0;
  for (const p of plans) {
    const c = frameCount(p);
    if (used + c > max) {
      parts += 1;
      used = 0;
    }
    used += c;
  }
  return { ok: false, single: false, n, max, parts };
}

// ---- framed sessions: pictures received from frames, sent again

export interface FramedGroup {
  group_id: string;
  full: ReviewVersion;
  items: Array<{ version: ReviewVersion; box: Box | null }>;
}

export const isFramed = (s: Pick<ReviewSession, "versions">): boolean => s.versions.some((v) => v.kind === "image" && !!v.fbGroupId);

/**
 * Each group as its newest whole-frame picture with the items of the same
 * version, boxes from the works board in a 10,000 × 10,000 frame; a group
 * without a whole picture is skipped; a picture without a group is a group
 * of its own.
 */
export function framedGroups(s: Pick<ReviewSession, "board">, pictures: readonly ReviewVersion[]): FramedGroup[] {
  const out: FramedGroup[] = [];
  const groups = new Map<string, ReviewVersion[]>();
  for (const v of pictures) {
    if (!v.fbGroupId) {
      out.push({ group_id: cut(`img-${v.id}`, GROUP_MAX), full: v, items: [] });
      continue;
    }
    groups.set(v.fbGroupId, [...(groups.get(v.fbGroupId) ?? []), v]);
  }
  for (const [group_id, list] of groups) {
    const full = list.filter((v) => v.fbFull).sort((a, b) => b.n - a.n)[0];
    if (!full) continue;
    const items = list
      .filter((v) => !v.fbFull && v.fbVersionId === full.fbVersionId)
      .map((version) => {
        const hot = s.board?.hot[version.id];
        const box: Box | null = hot ? [hot[0] * FRAME_UNITS, hot[1] * FRAME_UNITS, hot[2] * FRAME_UNITS, hot[3] * FRAME_UNITS] : null;
        return { version, box };
      });
    out.push({ group_id, full, items });
  }
  return out;
}

/** Framed groups as frame plans: the frame is 10,000 units square; an item not placed on the board covers the whole frame. */
export function framedPlans(groups: readonly FramedGroup[]): FramePlan[] {
  return groups.map((g) => ({
    group_id: g.group_id,
    name: g.full.name,
    w: FRAME_UNITS,
    h: FRAME_UNITS,
    items: g.items.map((i) => ({
      item_id: i.version.fbItemId || i.version.id,
      box: (i.box ?? [0, 0, FRAME_UNITS, FRAME_UNITS]).map((n) => Math.round(n)) as Box,
      parent: null,
    })),
  }));
}
