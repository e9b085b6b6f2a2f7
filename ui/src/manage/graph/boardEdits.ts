// Linking, unlinking and link points: pure edits of the board's cards that
// return the patches to apply, or null when nothing changes.
import { type Board, type BoardNode, type Pt, NODE_W, nodeHeight, routeKey } from "./graphModel";

export interface NodePatch {
  id: string;
  gx?: number;
  gy?: number;
  deps?: string[];
  routes?: Record<string, Pt[]>;
}

/** True when `to` is reached from `from` through inputs; every card is visited once, so cycles end. */
export function reaches(board: Board, from: string, to: string): boolean {
  const seen = new Set<string>();
  const stack = [from];
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (id === to) return true;
    if (seen.has(id)) continue;
    seen.add(id);
    const n = board.map.get(id);
    if (n) stack.push(...n.deps);
  }
  return false;
}

export function linkPatch(board: Board, inputId: string, targetId: string): NodePatch | null {
  const target = board.map.get(targetId);
  if (!inputId || !target || inputId === targetId || !board.map.has(inputId)) return null;
  if (target.deps.includes(inputId)) return null;
  if (reaches(board, inputId, targetId)) return null;
  return { id: targetId, deps: [...target.deps, inputId] };
}

export function unlinkPatch(board: Board, inputId: string, targetId: string): NodePatch | null {
  const target = board.map.get(targetId);
  if (!target || !target.deps.includes(inputId)) return null;
  return { id: targetId, deps: target.deps.filter((d) => d !== inputId) };
}

// Points too near a card would hide under it.
const ZONE_X = 34;
const ZONE_Y = 26;
export function nearAnyNode(nodes: readonly BoardNode[], p: Pt): boolean {
  return nodes.some(
    (n) => p.x >= n.gx - ZONE_X && p.x <= n.gx + NODE_W + ZONE_X && p.y >= n.gy - ZONE_Y && p.y <= n.gy + nodeHeight(n) + ZONE_Y,
  );
}

/** A point added on a link at p, kept in x order; none near a card. */
export function addPointPatch(board: Board, from: string, to: string, p: Pt): NodePatch | null {
  const target = board.map.get(to);
  if (!target || nearAnyNode(board.nodes, p)) return null;
  const key = routeKey(from, to);
  const list = target.routes[key] ?? [];
  const pt = { x: Math.round(p.x), y: Math.round(p.y) };
  const at = list.findIndex((q) => q.x > pt.x);
  const next = at < 0 ? [...list, pt] : [...list.slice(0, at), pt, ...list.slice(at)];
  return { id: to, routes: { ...target.routes, [key]: next } };
}

/** A point address: the route key, "#" and the index. */
export const pointAddress = (key: string, i: number): string => `${key}#${i}`;
function parseAddress(addr: string): { key: string; index: number; to: string } | null {
  const hash = addr.lastIndexOf("#");
  const gt = addr.indexOf(">");
  if (hash < 0 || gt < 0) return null;
  const key = addr.slice(0, hash);
  return { key, index: Number(addr.slice(hash + 1)), to: key.slice(key.indexOf(">") + 1) };
}

/** Removes the addressed points from their routes. */
export function removePointsPatches(board: Board, addresses: readonly string[]): NodePatch[] {
  const byNode = new Map<string, Map<string, Set<number>>>();
  for (const a of addresses) {
    const p = parseAddress(a);
    if (!p) continue;
    const keys = byNode.get(p.to) ?? new Map<string, Set<number>>();
    keys.set(p.key, (keys.get(p.key) ?? new Set()).add(p.index));
    byNode.set(p.to, keys);
  }
  const out: NodePatch[] = [];
  for (const [to, keys] of byNode) {
    const n = board.map.get(to);
    if (!n) continue;
    const routes = { ...n.routes };
    for (const [key, gone] of keys) routes[key] = (routes[key] ?? []).filter((_p, i) => !gone.has(i));
    out.push({ id: to, routes });
  }
  return out;
}

/** Moves the addressed points by (dx, dy). */
export function movePointsPatches(board: Board, addresses: readonly string[], dx: number, dy: number): NodePatch[] {
  const byNode = new Map<string, string[]>();
  for (const a of addresses) {
    const p = parseAddress(a);
    if (p) byNode.set(p.to, [...(byNode.get(p.to) ?? []), a]);
  }
  const out: NodePatch[] = [];
  for (const [to, list] of byNode) {
    const n = board.map.get(to);
    if (!n) continue;
    const routes = { ...n.routes };
    for (const a of list) {
      const p = parseAddress(a)!;
      const pts = (routes[p.key] ?? []).slice();
      const q = pts[p.index];
      if (q) pts[p.index] = { x: Math.round(q.x + dx), y: Math.round(q.y + dy) };
      routes[p.key] = pts;
    }
    out.push({ id: to, routes });
  }
  return out;
}
