// Frames around groups of cards, instances of cards, and putting cards on
// and off the board.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";
import { type Board, type BoardNode, type Pt, NODE_W, depsOf, nodeHeight, placed, routesOf } from "./graphModel";
import type { NodePatch } from "./boardEdits";

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const FRAME_PAD = 26;
export const FRAME_MIN_W = 220;
export const FRAME_MIN_H = 150;
export const FRAME_COLORS: readonly { color: string; name: string }[] = [
  { color: "#7A8FD4", name: "color.blue" },
  { color: "#5FB3A1", name: "color.green" },
  { color: "var(--qn-amber)", name: "color.amber" },
  { color: "#D97A9B", name: "color.pink" },
  { color: "#B08BD9", name: "color.violet" },
  { color: "#D98B6E", name: "color.terracotta" },
  { color: "#D4B45F", name: "color.gold" },
  { color: "#6FA8C9", name: "color.cyan" },
];

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
export const cardBox = (n: BoardNode): Box => ({ x: n.gx, y: n.gy, w: NODE_W, h: nodeHeight(n) });
export const frameBox = (f: Rec): Box => ({ x: num(f.x), y: num(f.y), w: num(f.w), h: num(f.h) });
export const overlaps = (a: Box, b: Box): boolean => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
const inside = (a: Box, b: Box): boolean => a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;

export function boundsOf(boxes: readonly Box[]): Box | null {
  if (boxes.length === 0) return null;
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  return { x, y, w: Math.max(...boxes.map((b) => b.x + b.w)) - x, h: Math.max(...boxes.map((b) => b.y + b.h)) - y };
}

/** A frame around the cards (26 units around), or an empty one at the given board point. */
export function wrapFrame(cards: readonly BoardNode[], projectId: string | null, at: Pt): Rec {
  const box = boundsOf(cards.map(cardBox));
  const base = { id: uid(), projectId, color: "#7A8FD4" };
  if (!box) return { ...base, title: t("kind.task"), x: Math.round(at.x), y: Math.round(at.y), w: 480, h: 340 };
  const title = cards.length === 1 ? cards[0]!.title : t("kind.task");
  return { ...base, title, x: box.x - FRAME_PAD, y: box.y - FRAME_PAD, w: box.w + 2 * FRAME_PAD, h: box.h + 2 * FRAME_PAD };
}

/** What a frame drags along: cards touching it and frames wholly inside it. */
export function frameCarries(board: Board, frame: Rec): { cards: BoardNode[]; frames: string[] } {
  const box = frameBox(frame);
  return {
    cards: board.nodes.filter((n) => overlaps(cardBox(n), box)),
    frames: board.frames.filter((f) => f.id !== frame.id && inside(frameBox(f), box)).map((f) => String(f.id)),
  };
}

/** The frame and what it carries, moved by (dx, dy). */
export function moveFrame(board: Board, allFrames: readonly Rec[], frame: Rec, dx: number, dy: number): { patches: NodePatch[]; frames: Rec[] } {
  const carried = frameCarries(board, frame);
  const moved = new Set([String(frame.id), ...carried.frames]);
  const frames = allFrames.map((f) => (moved.has(String(f.id)) ? { ...f, x: num(f.x) + dx, y: num(f.y) + dy } : f));
  return { patches: carried.cards.map((n) => ({ id: n.id, gx: n.gx + dx, gy: n.gy + dy })), frames };
}

export function resizeFrame(frame: Rec, p: Pt): Rec {
  return { ...frame, w: Math.round(Math.max(FRAME_MIN_W, p.x - num(frame.x))), h: Math.round(Math.max(FRAME_MIN_H, p.y - num(frame.y))) };
}

/** A place near the view's centre that no card holds. */
export function freeSpot(nodes: readonly BoardNode[], centre: Pt): Pt {
  let p = { x: Math.round(centre.x - 95), y: Math.round(centre.y - 39) };
  for (let i = 0; i < 40 && nodes.some((n) => Math.abs(n.gx - p.x) < 40 && Math.abs(n.gy - p.y) < 40); i += 1) p = { x: p.x + 34, y: p.y + 30 };
  return p;
}

/** The i-th of several items put on the board at once: rows of four. */
export const tickedPlace = (i: number): Pt => ({ x: 60 + (i % 4) * 220, y: 60 + Math.floor(i / 4) * 130 });

/** Tasks and notes of the project set that are not on the board. */
export function offBoardItems(doc: KestrixDocument, projects: ReadonlySet<string>): { kind: "task" | "note"; record: Rec }[] {
  const inSet = (r: Rec) => projects.has(String(r.projectId ?? ""));
  return [
    ...doc.tasks.filter((x) => inSet(x) && !placed(x) && x.noPlan !== true).map((record) => ({ kind: "task" as const, record })),
    ...doc.notes.filter((x) => inSet(x) && !placed(x)).map((record) => ({ kind: "note" as const, record })),
  ];
}

export interface ClipEntry {
  kind: "task" | "note";
  refId: string;
  gx: number;
  gy: number;
}
export const clipOf = (cards: readonly BoardNode[]): ClipEntry[] => cards.map((n) => ({ kind: n.kind, refId: n.refId, gx: n.gx, gy: n.gy }));

/** New instances at their sources' places, and how each sits from the group's corner. */
export function newInstances(entries: readonly ClipEntry[], projectId: string | null): { ghosts: Rec[]; base: Pt; offsets: Pt[] } {
  const base = { x: Math.min(...entries.map((e) => e.gx)), y: Math.min(...entries.map((e) => e.gy)) };
  const ghosts = entries.map((e) => ({ id: uid(), projectId, refKind: e.kind, refId: e.refId, x: e.gx, y: e.gy, deps: [], routes: {} }));
  return { ghosts, base, offsets: entries.map((e) => ({ x: e.gx - base.x, y: e.gy - base.y })) };
}

/** Where placed instances sit while they follow the pointer. */
export const placementAt = (pointer: Pt, offsets: readonly Pt[]): Pt[] =>
  offsets.map((o) => ({ x: Math.round(pointer.x + o.x - 90), y: Math.round(pointer.y + o.y - 30) }));

/** Takes cards off the board: instances go, tasks and notes stay in the project unplaced, links to them go. */
export function removeFromBoard(doc: KestrixDocument, ids: readonly string[]): { tasks: Record<string, Rec>; notes: Record<string, Rec>; ghosts: Rec[] } {
  const gone = new Set(ids);
  const strip = (r: Rec): Rec | null => {
    const deps = depsOf(r);
    const routes = routesOf(r);
    const keys = Object.keys(routes).filter((k) => gone.has(k.slice(0, k.indexOf(">"))));
    if (!deps.some((d) => gone.has(d)) && keys.length === 0) return null;
    for (const k of keys) delete routes[k];
    return { deps: deps.filter((d) => !gone.has(d)), routes };
  };
  const patches = (list: Rec[]) => {
    const out: Record<string, Rec> = {};
    for (const r of list) {
      const id = String(r.id);
      if (gone.has(id)) out[id] = { gx: null, gy: null, deps: [] };
      else {
        const p = strip(r);
        if (p) out[id] = p;
      }
    }
    return out;
  };
  const ghosts = doc.ghosts.filter((g) => !gone.has(String(g.id))).map((g) => ({ ...g, ...(strip(g) ?? {}) }));
  return { tasks: patches(doc.tasks), notes: patches(doc.notes), ghosts };
}
