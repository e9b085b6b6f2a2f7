// The works board's placement: one tile per work, where the board keeps it
// or in the grid of three per row; moving tiles and the parts of a frame;
// the view of the board; and the tabs of the works for the notes panel.
import type { BoardBox, ReviewBoard, ReviewSession, ReviewVersion } from "../model/session";
import { tileBox, TILE } from "../send/layout";
import { frameGroups, isBackground, isFramed, type FrameGroup } from "./groups";

/** Tiles whose middles fall within one band of this height count as one row. */
export const ROW_BAND = 520;
/** A press released within this many pixels is a click. */
export const CLICK_PX = 4;
export const FIT_MARGIN = 40;
export const BOARD_ZOOM = { min: 0.02, max: 8, fitMax: 4, step: 1.15 } as const;

export interface Tile {
  key: string;
  ver: ReviewVersion;
  x: number;
  y: number;
  w: number;
  h: number;
  moved: boolean;
  /** The parts of a frame shown whole that have their place on it. */
  hot: ReviewVersion[];
  /** The frame is laid out from its own background and parts. */
  composed: boolean;
  group: FrameGroup | null;
}

export type Sizes = Readonly<Record<string, { w: number; h: number }>>;

export const wholeFrameKey = (g: Pick<FrameGroup, "key">): string => `g:${g.key}`;

interface Placed {
  key: string;
  ver: ReviewVersion;
  hot: ReviewVersion[];
  composed: boolean;
  group: FrameGroup | null;
}

function placedWorks(s: ReviewSession): Placed[] {
  if (!isFramed(s)) return s.versions.filter((v) => v.kind === "image").map((ver) => ({ key: ver.id, ver, hot: [], composed: false, group: null }));
  const out: Placed[] = [];
  for (const g of frameGroups(s)) {
    if (g.mode === "full" && g.full) {
      const hot = g.items.filter((v) => s.board?.hot[v.id] !== undefined);
      out.push({ key: wholeFrameKey(g), ver: g.full, hot, composed: hot.some(isBackground), group: g });
    } else for (const ver of g.list) out.push({ key: ver.id, ver, hot: [], composed: false, group: g });
  }
  return out;
}

/** The tiles of a session; pictures of unknown size take their measured size when given. */
export function boardTiles(s: ReviewSession, sizes: Sizes = {}): Tile[] {
  return placedWorks(s).map((p, i) => {
    const stored = s.board?.pos[p.key];
    const size = p.ver.w > 0 && p.ver.h > 0 ? p.ver : (sizes[p.ver.id] ?? p.ver);
    const [x, y, w, h] = stored ?? tileBox(i, size.w, size.h);
    return { ...p, x, y, w, h, moved: stored !== undefined };
  });
}

export interface Bounds {
  x: number;
  y: number;
  w: number;
  h: number;
}

export function tileBounds(tiles: readonly Pick<Tile, "x" | "y" | "w" | "h">[]): Bounds {
  if (tiles.length === 0) return { x: 0, y: 0, w: TILE, h: TILE };
  const x = Math.min(...tiles.map((t) => t.x));
  const y = Math.min(...tiles.map((t) => t.y));
  const r = Math.max(...tiles.map((t) => t.x + t.w));
  const b = Math.max(...tiles.map((t) => t.y + t.h));
  return { x, y, w: r - x, h: b - y };
}

export interface BoardView {
  z: number;
  /** Screen = board × z + offset. */
  x: number;
  y: number;
}

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** All tiles in the area with a margin of 40 pixels, centred; the zoom within 0.02–4. */
export function fitView(b: Bounds, area: { w: number; h: number }): BoardView {
  const z = clamp(Math.min((area.w - 2 * FIT_MARGIN) / b.w, (area.h - 2 * FIT_MARGIN) / b.h), BOARD_ZOOM.min, BOARD_ZOOM.fitMax);
  return { z, x: (area.w - b.w * z) / 2 - b.x * z, y: (area.h - b.h * z) / 2 - b.y * z };
}

/** Zoomed by `factor` about a screen point of the area, within 0.02–8. */
export function zoomBoard(v: BoardView, factor: number, at: { x: number; y: number }): BoardView {
  const z = clamp(v.z * factor, BOARD_ZOOM.min, BOARD_ZOOM.max);
  const f = z / v.z;
  return { z, x: at.x - (at.x - v.x) * f, y: at.y - (at.y - v.y) * f };
}

export const isClick = (dx: number, dy: number): boolean => Math.hypot(dx, dy) < CLICK_PX;

const withBoard = (s: ReviewSession, board: ReviewBoard): ReviewSession => {
  const { board: _old, ...rest } = s;
  return Object.keys(board.pos).length > 0 || Object.keys(board.hot).length > 0 ? { ...rest, board } : (rest as ReviewSession);
};

const rounded = (t: Pick<Tile, "x" | "y" | "w" | "h">): BoardBox => [Math.round(t.x), Math.round(t.y), Math.max(1, Math.round(t.w)), Math.max(1, Math.round(t.h))];

/** The versions in board rows (bands of 520 units, then left to right); those not on the board follow in their order. */
export function reorderByRows(versions: readonly ReviewVersion[], tiles: readonly Tile[]): ReviewVersion[] {
  const row = (t: Tile): number => Math.round((t.y + t.h / 2) / ROW_BAND);
  const placed = [...tiles].sort((a, b) => row(a) - row(b) || a.x - b.x).map((t) => t.ver);
  const ids = new Set(placed.map((v) => v.id));
  return [...placed, ...versions.filter((v) => !ids.has(v.id))];
}

/**
 * A tile moved by (dx, dy) board units: its place and the places of all the
 * others are stored; the versions of a session not made from frames follow
 * the rows of the board.
 */
export function moveTile(s: ReviewSession, tiles: readonly Tile[], key: string, dx: number, dy: number): ReviewSession {
  if (!tiles.some((t) => t.key === key)) return s;
  const now = tiles.map((t) => (t.key === key ? { ...t, x: t.x + dx, y: t.y + dy } : t));
  const pos = { ...(s.board?.pos ?? {}) };
  for (const t of now) pos[t.key] = rounded(t);
  const next = withBoard(s, { pos, hot: { ...(s.board?.hot ?? {}) } });
  return isFramed(s) ? next : { ...next, versions: reorderByRows(s.versions, now) };
}

const box4 = (v: number): number => Math.round(v * 10000) / 10000;

/** A part of a frame moved by the drag over the tile's size, its box kept inside the frame. */
export function moveItem(s: ReviewSession, tile: Pick<Tile, "w" | "h">, versionId: string, dx: number, dy: number): ReviewSession {
  const box = s.board?.hot[versionId];
  if (!box || !(tile.w > 0) || !(tile.h > 0)) return s;
  const [x, y, w, h] = box;
  const nx = clamp(x + dx / tile.w, 0, Math.max(0, 1 - w));
  const ny = clamp(y + dy / tile.h, 0, Math.max(0, 1 - h));
  return withBoard(s, { pos: { ...(s.board?.pos ?? {}) }, hot: { ...(s.board?.hot ?? {}), [versionId]: [box4(nx), box4(ny), w, h] } });
}

/** "По сетке": every stored tile place forgotten; the parts keep their boxes. */
export const resetGrid = (s: ReviewSession): ReviewSession => withBoard(s, { pos: {}, hot: { ...(s.board?.hot ?? {}) } });
