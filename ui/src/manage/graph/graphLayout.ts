// Arrangements by rule: the stage layout, the detour lanes, the separation
// of sub-project groups, dropping a card into a link, the knife and the fit.
// Walks over deps keep a visited set besides their depth caps, so a cycle
// in the document ends them.
import type { Rec } from "../../core/model/types";
import { segmentDistance } from "../../core/geometry";
import { type Board, type BoardNode, type Link, type Pt, NODE_W, boardLinks, linkEnd, linkPolyline, nodeHeight, outPort, routeKey, slotY } from "./graphModel";
import { type NodePatch, reaches } from "./boardEdits";
import { type Box, FRAME_PAD, boundsOf, cardBox, frameBox, overlaps } from "./graphFrames";

const COL_STEP = 310;
const ROW_GAP = 32;
const LANE_OUT = 40;
const LANE_STEP = 26;

const onBoardInputs = (board: Board, n: BoardNode): string[] => n.deps.filter((d) => board.map.has(d) && d !== n.id);

/** Level of every card: 0 without inputs on the board, else one past its highest input. */
export function cardLevels(board: Board, inputsOf: (n: BoardNode) => string[] = (n) => onBoardInputs(board, n), cap = 60): Map<string, number> {
  const memo = new Map<string, number>();
  const walking = new Set<string>();
  const level = (id: string, depth: number): number => {
    const known = memo.get(id);
    if (known !== undefined) return known;
    const n = board.map.get(id);
    if (!n || depth > cap || walking.has(id)) return 0;
    walking.add(id);
    const inputs = inputsOf(n);
    const out = inputs.length === 0 ? 0 : 1 + Math.max(...inputs.map((d) => level(d, depth + 1)));
    walking.delete(id);
    memo.set(id, out);
    return out;
  };
  for (const n of board.nodes) level(n.id, 0);
  return memo;
}

function childrenOf(board: Board): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const n of board.nodes) for (const d of onBoardInputs(board, n)) out.set(d, [...(out.get(d) ?? []), n.id]);
  return out;
}

export interface Arrangement {
  patches: NodePatch[];
  frames: Rec[] | null;
}

/** "Порядок": columns by level, long links around the columns, frames refitted. */
export function stageLayout(board: Board, allFrames: readonly Rec[]): Arrangement | null {
  if (board.nodes.length === 0) return null;
  const levels = cardLevels(board);
  const kids = childrenOf(board);
  for (let pass = 0; pass < 6; pass += 1) {
    let changed = false;
    for (const n of board.nodes) {
      const ch = kids.get(n.id);
      if (onBoardInputs(board, n).length > 0 || !ch) continue;
      const want = Math.min(...ch.map((c) => levels.get(c) ?? 0)) - 1;
      if (want > (levels.get(n.id) ?? 0)) {
        levels.set(n.id, want);
        changed = true;
      }
    }
    if (!changed) break;
  }
  const low = Math.min(...board.nodes.map((n) => levels.get(n.id) ?? 0));
  for (const n of board.nodes) levels.set(n.id, (levels.get(n.id) ?? 0) - low);

  const columns = new Map<number, BoardNode[]>();
  for (const n of board.nodes) {
    const l = levels.get(n.id) ?? 0;
    columns.set(l, [...(columns.get(l) ?? []), n]);
  }
  const row = new Map<string, number>();
  const pos = new Map<string, Pt>();
  for (const l of [...columns.keys()].sort((a, b) => a - b)) {
    const keyOf = (n: BoardNode) => {
      const rows = onBoardInputs(board, n).map((d) => row.get(d)).filter((r): r is number => r !== undefined);
      return rows.length > 0 ? rows.reduce((a, b) => a + b, 0) / rows.length : n.gy / 180;
    };
    const col = columns.get(l)!.map((n) => ({ n, key: keyOf(n) }));
    col.sort((a, b) => a.key - b.key || a.n.title.localeCompare(b.n.title));
    let y = 60;
    col.forEach(({ n }, i) => {
      row.set(n.id, i);
      pos.set(n.id, { x: 60 + l * COL_STEP, y });
      y += nodeHeight(n) + ROW_GAP;
    });
  }

  const at = (id: string) => ({ ...board.map.get(id)!, gx: pos.get(id)!.x, gy: pos.get(id)!.y });
  const top = Math.min(...board.nodes.map((n) => pos.get(n.id)!.y));
  const bottom = Math.max(...board.nodes.map((n) => pos.get(n.id)!.y + nodeHeight(n)));
  const long = boardLinks(board)
    .map((l) => ({ l, diff: (levels.get(l.to) ?? 0) - (levels.get(l.from) ?? 0) }))
    .filter((x) => x.diff > 1)
    .sort((a, b) => a.diff - b.diff);
  const used = { above: new Set<number>(), below: new Set<number>() };
  const routes = new Map<string, Record<string, Pt[]>>();
  for (const { l } of long) {
    const a = at(l.from);
    const b = at(l.to);
    const mid = (a.gy + nodeHeight(a) / 2 + slotY(b, Math.max(0, b.deps.indexOf(l.from)))) / 2;
    const above = Math.abs(mid - top) < Math.abs(mid - bottom);
    const side = above ? used.above : used.below;
    let lane = above ? top - LANE_OUT : bottom + LANE_OUT;
    for (let i = 0; i < 40 && side.has(lane); i += 1) lane += above ? -LANE_STEP : LANE_STEP;
    side.add(lane);
    const r = routes.get(l.to) ?? {};
    r[routeKey(l.from, l.to)] = [
      { x: Math.round(a.gx + NODE_W + LANE_OUT), y: Math.round(lane) },
      { x: Math.round(b.gx - LANE_OUT), y: Math.round(lane) },
    ];
    routes.set(l.to, r);
  }
  const patches = board.nodes.map((n) => ({ id: n.id, gx: pos.get(n.id)!.x, gy: pos.get(n.id)!.y, routes: routes.get(n.id) ?? {} }));

  const refit = (f: Rec): Rec => {
    if (!board.frames.some((s) => s.id === f.id)) return f;
    const box = frameBox(f);
    const inside = board.nodes.filter((n) => overlaps(cardBox(n), box));
    if (inside.length === 0) return f;
    const xs = inside.map((n) => pos.get(n.id)!);
    const x = Math.min(...xs.map((p) => p.x)) - FRAME_PAD;
    const y = Math.min(...xs.map((p) => p.y)) - 30;
    const right = Math.max(...xs.map((p) => p.x + NODE_W)) + FRAME_PAD;
    const bot = Math.max(...inside.map((n) => pos.get(n.id)!.y + nodeHeight(n))) + FRAME_PAD;
    return { ...f, x, y, w: right - x, h: bot - y };
  };
  return { patches, frames: allFrames.map(refit) };
}

/** "Разложить": links that cross other cards run in lanes below everything; the rest go straight. */
export function detourRouting(board: Board): Arrangement | null {
  if (board.nodes.length === 0) return null;
  const bottom = Math.max(200, ...board.nodes.map((n) => n.gy + nodeHeight(n)));
  const taken = new Set<number>();
  let blocked = 0;
  const routes = new Map<string, Record<string, Pt[]>>(board.nodes.map((n) => [n.id, {}]));
  for (const l of boardLinks(board)) {
    const s = outPort(board.map.get(l.from)!);
    const e = linkEnd(board.map.get(l.to)!, l.from);
    if (!crossesCard(board, l, s, e)) continue;
    let y = bottom + 40 + blocked * 30;
    while (taken.has(y)) y += 30;
    taken.add(y);
    blocked += 1;
    routes.get(l.to)![routeKey(l.from, l.to)] = [
      { x: Math.round(s.x + 44), y: Math.round(y) },
      { x: Math.round(e.x - 44), y: Math.round(y) },
    ];
  }
  return { patches: board.nodes.map((n) => ({ id: n.id, routes: routes.get(n.id)! })), frames: null };
}

function crossesCard(board: Board, l: Link, s: Pt, e: Pt): boolean {
  const lo = Math.min(s.x, e.x);
  const hi = Math.max(s.x, e.x);
  return board.nodes.some((c) => {
    if (c.id === l.from || c.id === l.to) return false;
    const b = cardBox(c);
    const x0 = b.x - 12;
    const x1 = b.x + b.w + 12;
    if (x1 < lo || x0 > hi) return false;
    const cx = (x0 + x1) / 2;
    const tt = e.x === s.x ? 0 : Math.min(1, Math.max(0, (cx - s.x) / (e.x - s.x)));
    const y = s.y + (e.y - s.y) * tt;
    return y > b.y - 12 && y < b.y + b.h + 12;
  });
}

/** Sub-project groups whose boxes overlap are stacked 70 units apart. */
export function separateGroups(board: Board, allFrames: readonly Rec[]): Arrangement | null {
  if (board.nodes.length < 2) return null;
  const groups = new Map<string, BoardNode[]>();
  for (const n of board.nodes) groups.set(n.projectId, [...(groups.get(n.projectId) ?? []), n]);
  if (groups.size < 2) return null;
  const list = [...groups.entries()].map(([id, cards]) => ({ id, cards, box: boundsOf(cards.map(cardBox))! }));
  const clash = list.some((a, i) => list.some((b, j) => j > i && overlaps(a.box, b.box)));
  if (!clash) return null;
  list.sort((a, b) => a.box.y - b.box.y);
  const left = Math.min(...list.map((g) => g.box.x));
  let y = Math.min(...list.map((g) => g.box.y));
  const shift = new Map<string, Pt>();
  for (const g of list) {
    shift.set(g.id, { x: left - g.box.x, y: y - g.box.y });
    y += g.box.h + 70;
  }
  const patches = board.nodes.map((n) => ({ id: n.id, gx: n.gx + shift.get(n.projectId)!.x, gy: n.gy + shift.get(n.projectId)!.y }));
  const frames = allFrames.map((f) => {
    if (!board.frames.some((s) => s.id === f.id)) return f;
    const inside = board.nodes.filter((n) => overlaps(cardBox(n), frameBox(f)));
    if (inside.length === 0) return f;
    const count = new Map<string, number>();
    for (const n of inside) count.set(n.projectId, (count.get(n.projectId) ?? 0) + 1);
    let best = inside[0]!.projectId;
    for (const n of inside) if ((count.get(n.projectId) ?? 0) > (count.get(best) ?? 0)) best = n.projectId;
    const d = shift.get(best)!;
    return { ...f, x: frameBox(f).x + d.x, y: frameBox(f).y + d.y };
  });
  return { patches, frames };
}

/**
 * A card without inputs dropped near a link goes between its ends. A card
 * that already feeds the link's input is refused: it would close a cycle.
 */
export function insertIntoLink(board: Board, cardId: string): NodePatch[] | null {
  const card = board.map.get(cardId);
  if (!card || onBoardInputs(board, card).length > 0) return null;
  const c = { x: card.gx + NODE_W / 2, y: card.gy + nodeHeight(card) / 2 };
  let best: { l: Link; d: number } | null = null;
  for (const l of boardLinks(board)) {
    if (l.from === cardId || l.to === cardId) continue;
    const pts = linkPolyline(board, l);
    for (let i = 1; i < pts.length; i += 1) {
      const d = segmentDistance(c, pts[i - 1]!, pts[i]!);
      if (d < 26 && (!best || d < best.d)) best = { l, d };
    }
  }
  if (!best) return null;
  const { from, to } = best.l;
  if (reaches(board, from, cardId)) return null;
  const target = board.map.get(to)!;
  return [
    { id: to, deps: [...target.deps.filter((d) => d !== from), cardId] },
    { id: cardId, deps: [from] },
  ];
}

const side = (a: Pt, b: Pt, p: Pt): number => (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
const properCross = (a: Pt, b: Pt, c: Pt, d: Pt): boolean => side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;

/** The links a knife stroke cuts, as patches of their receivers. */
export function knifeCut(board: Board, a: Pt, b: Pt): NodePatch[] | null {
  if (Math.hypot(b.x - a.x, b.y - a.y) <= 8) return null;
  const cut = new Map<string, Set<string>>();
  for (const l of boardLinks(board)) {
    const pts = linkPolyline(board, l);
    for (let i = 1; i < pts.length; i += 1)
      if (properCross(pts[i - 1]!, pts[i]!, a, b)) {
        cut.set(l.to, (cut.get(l.to) ?? new Set()).add(l.from));
        break;
      }
  }
  if (cut.size === 0) return null;
  return [...cut].map(([to, gone]) => ({ id: to, deps: board.map.get(to)!.deps.filter((d) => !gone.has(d)) }));
}

export interface View {
  x: number;
  y: number;
  k: number;
}
export const clampZoom = (k: number): number => Math.min(2.5, Math.max(0.2, k));

/** The view that shows the box in a board of the size, 70 px around. */
export function fitView(box: Box, width: number, height: number): View {
  const bw = Math.max(1, box.w);
  const bh = Math.max(1, box.h);
  const k = clampZoom(Math.min((width - 140) / bw, (height - 140) / bh));
  return { k, x: width / 2 - (box.x + bw / 2) * k, y: height / 2 - (box.y + bh / 2) * k };
}

export const FIT_MS = 380;
/** The view t ms into a fit, eased out. */
export function fitStep(from: View, to: View, elapsed: number): View {
  const tt = Math.min(1, elapsed / FIT_MS);
  const f = 1 - (1 - tt) ** 3;
  return { x: from.x + (to.x - from.x) * f, y: from.y + (to.y - from.y) * f, k: from.k + (to.k - from.k) * f };
}
