// The board's cards and links, rebuilt from the document on every change:
// tasks and notes placed on the board, and instances of them.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { taskStatusOf } from "../../core/model/statuses";
import { projectWithChildren } from "../../core/model/projectTree";
import { dayMonthText } from "../../core/days";
import { t } from "../../core/texts";

export const NODE_W = 190;
export const SLOT_TOP = 40;
export const SLOT_STEP = 22;
export const NOTE_COLOR = "#7A8FD4";

export interface Pt {
  x: number;
  y: number;
}
export type Routes = Record<string, Pt[]>;

export interface BoardNode {
  kind: "task" | "note";
  id: string;
  refId: string;
  record: Rec;
  isGhost: boolean;
  title: string;
  status: string;
  gx: number;
  gy: number;
  deps: string[];
  routes: Routes;
  sub: string;
  projectId: string;
}

export interface Board {
  projects: Set<string>;
  nodes: BoardNode[];
  map: Map<string, BoardNode>;
  frames: Rec[];
}

export interface Link {
  from: string;
  to: string;
  /** The input's place among the receiver's deps. */
  slot: number;
}

const str = (v: unknown): string => (v === null || v === undefined ? "" : String(v));
const num = (v: unknown, d: number): number => (typeof v === "number" && Number.isFinite(v) ? v : d);
export const depsOf = (r: Rec): string[] => (Array.isArray(r.deps) ? r.deps.map(String) : []);

export function routesOf(r: Rec): Routes {
  const out: Routes = {};
  if (!r.routes || typeof r.routes !== "object" || Array.isArray(r.routes)) return out;
  for (const [key, list] of Object.entries(r.routes as Record<string, unknown>)) {
    if (!Array.isArray(list)) continue;
    out[key] = list.filter((p): p is Pt => !!p && typeof p === "object" && Number.isFinite((p as Pt).x) && Number.isFinite((p as Pt).y));
  }
  return out;
}

export const placed = (r: Rec): boolean => typeof r.gx === "number" && Number.isFinite(r.gx);

function tabsOf(r: Rec): Rec[] {
  return Array.isArray(r.tabs) ? (r.tabs as Rec[]) : [];
}

function subLine(kind: "task" | "note", record: Rec, ghost: boolean): string {
  if (kind === "note") {
    const tabs = tabsOf(record);
    if (ghost) return t("page.count_short", { v0: tabs.length });
    return t("page.count_x", { v0: tabs.length, v1: tabs.some((x) => x.type === "canvas") ? t("proj.canvas_suffix") : "" });
  }
  const day = typeof record.date === "string" && record.date ? dayMonthText(record.date) : t("task.no_date");
  return [day, t("time.h", { v0: num(record.estimate, 0) })].join(" · ");
}

function makeNode(kind: "task" | "note", id: string, record: Rec, owner: Rec, ghost: boolean, gx: number, gy: number): BoardNode {
  return {
    kind,
    id,
    refId: str(record.id),
    record,
    isGhost: ghost,
    title: str(record.title) || (kind === "note" || ghost ? t("common.untitled") : ""),
    status: kind === "note" ? "note" : taskStatusOf(record),
    gx,
    gy,
    deps: depsOf(owner),
    routes: routesOf(owner),
    sub: subLine(kind, record, ghost),
    projectId: str(record.projectId),
  };
}

export function boardProjects(doc: KestrixDocument, filter: string | null): Set<string> {
  return new Set(filter ? projectWithChildren(doc.projects, filter) : []);
}

export function buildBoard(doc: KestrixDocument, filter: string | null): Board {
  const projects = boardProjects(doc, filter);
  const inSet = (r: Rec) => projects.has(str(r.projectId));
  const nodes: BoardNode[] = [];
  for (const task of doc.tasks)
    if (inSet(task) && placed(task)) nodes.push(makeNode("task", str(task.id), task, task, false, num(task.gx, 0), num(task.gy, 60)));
  for (const note of doc.notes)
    if (inSet(note) && placed(note)) nodes.push(makeNode("note", str(note.id), note, note, false, num(note.gx, 0), num(note.gy, 60)));
  const tasks = new Map(doc.tasks.map((x) => [str(x.id), x]));
  const notes = new Map(doc.notes.map((x) => [str(x.id), x]));
  for (const g of doc.ghosts) {
    if (!inSet(g)) continue;
    const kind = g.refKind === "note" ? "note" : "task";
    const record = (kind === "note" ? notes : tasks).get(str(g.refId));
    if (record) nodes.push(makeNode(kind, str(g.id), record, g, true, num(g.x, 0), num(g.y, 0)));
  }
  return { projects, nodes, map: new Map(nodes.map((n) => [n.id, n])), frames: doc.frames.filter(inSet) };
}

export const nodeHeight = (n: { deps: readonly string[] }): number => Math.max(78, SLOT_TOP + (n.deps.length + 1) * SLOT_STEP + 8);
export const slotY = (n: { gy: number }, k: number): number => n.gy + SLOT_TOP + k * SLOT_STEP;
export const outPort = (n: BoardNode): Pt => ({ x: n.gx + NODE_W, y: n.gy + nodeHeight(n) / 2 });
export const routeKey = (from: string, to: string): string => `${from}>${to}`;

export function linkEnd(n: BoardNode, from: string): Pt {
  return { x: n.gx, y: slotY(n, Math.max(0, n.deps.indexOf(from))) };
}

/** A link for every deps entry that names a card on the board. */
export function boardLinks(board: Board): Link[] {
  const out: Link[] = [];
  for (const n of board.nodes)
    n.deps.forEach((d, slot) => {
      if (board.map.has(d)) out.push({ from: d, to: n.id, slot });
    });
  return out;
}

export const routePoints = (board: Board, l: Link): Pt[] => board.map.get(l.to)?.routes[routeKey(l.from, l.to)] ?? [];

/** Start, the hand-made points and the end. */
export function linkPolyline(board: Board, l: Link): Pt[] {
  const a = board.map.get(l.from);
  const b = board.map.get(l.to);
  if (!a || !b) return [];
  return [outPort(a), ...routePoints(board, l), linkEnd(b, l.from)];
}

function piece(a: Pt, b: Pt, min: number, f: number): string {
  const c = Math.max(min, Math.abs(b.x - a.x) * f);
  return `C ${a.x + c} ${a.y}, ${b.x - c} ${b.y}, ${b.x} ${b.y}`;
}

/** The SVG path of a link: one curve, or one piece per stretch between points. */
export function linkPath(points: readonly Pt[]): string {
  if (points.length < 2) return "";
  const [s] = points as [Pt];
  if (points.length === 2) return `M ${s.x} ${s.y} ${piece(s, points[1]!, 40, 0.45)}`;
  const parts = [`M ${s.x} ${s.y}`];
  for (let i = 1; i < points.length; i += 1) parts.push(piece(points[i - 1]!, points[i]!, 24, 0.4));
  return parts.join(" ");
}

/** A task input not done yet holds the receiver. */
export const inputWaits = (board: Board, inputId: string): boolean => {
  const n = board.map.get(inputId);
  return !!n && n.kind === "task" && n.status !== "done";
};
export const nodeWaits = (board: Board, n: BoardNode): boolean => n.deps.some((d) => inputWaits(board, d));
