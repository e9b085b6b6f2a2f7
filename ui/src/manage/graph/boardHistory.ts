// The board's own undo and redo: snapshots of positions, links, points,
// frames and instances (and, for an applied schedule, the stage dates),
// kept apart from the area's undo.
import type { KestrixDocument, Rec } from "../../core/model/types";
import type { LayoutChange } from "../graphEdits";
import type { Board } from "./graphModel";
import type { NodePatch } from "./boardEdits";

const LIMIT = 32;
const NODE_KEYS = ["gx", "gy", "deps", "routes"] as const;
export const DATE_KEYS = ["date", "endDate", "deadline", "perDay", "slots", "startMin", "endMin"] as const;

/** One JSON text: cards of the project set, all frames and all instances. */
export function boardSnapshot(doc: KestrixDocument, board: Board, dated: readonly string[] = []): string {
  const withDates = new Set(dated);
  const pick = (r: Rec) => {
    const out: Rec = { id: r.id };
    for (const k of NODE_KEYS) out[k] = r[k] ?? null;
    if (withDates.has(String(r.id))) for (const k of DATE_KEYS) out[k] = r[k] ?? null;
    return out;
  };
  const inSet = (r: Rec) => board.projects.has(String(r.projectId ?? ""));
  return JSON.stringify({ tasks: doc.tasks.filter(inSet).map(pick), notes: doc.notes.filter(inSet).map(pick), frames: doc.frames, ghosts: doc.ghosts });
}

/** The change that brings a snapshot back. */
export function snapshotChange(text: string): LayoutChange {
  const snap = JSON.parse(text) as { tasks: Rec[]; notes: Rec[]; frames: Rec[]; ghosts: Rec[] };
  const patches = (list: Rec[]) => Object.fromEntries(list.map(({ id, ...rest }) => [String(id), rest]));
  return { tasks: patches(snap.tasks), notes: patches(snap.notes), frames: snap.frames, ghosts: snap.ghosts };
}

/** Splits card patches into task, note and instance changes. */
export function splitPatches(doc: KestrixDocument, board: Board, patches: readonly NodePatch[], extra: { frames?: Rec[]; ghosts?: Rec[] } = {}): LayoutChange {
  const tasks: Record<string, Rec> = {};
  const notes: Record<string, Rec> = {};
  const ghostPatch = new Map<string, Rec>();
  for (const p of patches) {
    const n = board.map.get(p.id);
    const { id, ...rest } = p;
    if (n?.isGhost) {
      const g: Rec = { ...(ghostPatch.get(id) ?? {}) };
      if (rest.gx !== undefined) g.x = rest.gx;
      if (rest.gy !== undefined) g.y = rest.gy;
      if (rest.deps) g.deps = rest.deps;
      if (rest.routes) g.routes = rest.routes;
      ghostPatch.set(id, g);
    } else if (n?.kind === "note" || (!n && doc.notes.some((x) => x.id === id))) notes[id] = { ...notes[id], ...rest };
    else tasks[id] = { ...tasks[id], ...rest };
  }
  const baseGhosts = extra.ghosts ?? doc.ghosts;
  const ghosts = ghostPatch.size > 0 ? baseGhosts.map((g) => (ghostPatch.has(String(g.id)) ? { ...g, ...ghostPatch.get(String(g.id)) } : g)) : extra.ghosts;
  const out: LayoutChange = { tasks, notes };
  if (extra.frames) out.frames = extra.frames;
  if (ghosts) out.ghosts = ghosts;
  return out;
}

export class BoardHistory {
  private undos: string[] = [];
  private redos: string[] = [];

  push(snapshot: string): void {
    this.undos.push(snapshot);
    if (this.undos.length > LIMIT) this.undos.shift();
    this.redos = [];
  }
  /** The snapshot to bring back, the current one kept for redo. */
  undo(current: string): string | null {
    const last = this.undos.pop();
    if (last === undefined) return null;
    this.redos.push(current);
    if (this.redos.length > LIMIT) this.redos.shift();
    return last;
  }
  redo(current: string): string | null {
    const next = this.redos.pop();
    if (next === undefined) return null;
    this.undos.push(current);
    if (this.undos.length > LIMIT) this.undos.shift();
    return next;
  }
  peekUndo(): string | null {
    return this.undos.at(-1) ?? null;
  }
  peekRedo(): string | null {
    return this.redos.at(-1) ?? null;
  }
  get canUndo(): boolean {
    return this.undos.length > 0;
  }
  get canRedo(): boolean {
    return this.redos.length > 0;
  }
}
