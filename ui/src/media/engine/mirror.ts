// The scene mirror: a tree of drawn nodes kept in step with the canvas by a
// small list of operations, so only what changed crosses into the engine.
// The reference mirror here applies the same rules as the engine's and gives
// the same digest, which lets tests and the diagnostics compare the two.
import { handleHash } from "./handleHash";

export const OP = { add: 1, remove: 2, set: 3, order: 4 } as const;
export const SLOTS = 48;

export const SLOT = {
  x: 0, y: 1, sx: 2, sy: 3, rot: 4, ax: 5, ay: 6, w: 7, h: 8, opacity: 9, blend: 10, tex: 11, flags: 12, masks: 13,
  r0: 14, r1: 15, cKind: 16, cFill: 17, cStroke: 18, cSw: 19, cAlign: 20, cRadius: 21, cU0: 22, cV0: 23, cU1: 24,
  cV1: 25, cCx0: 26, cCy0: 27, cCx1: 28, cCy1: 29, cPad: 30, cBits: 31, cScrim: 32, cRx: 34, cRy: 35, cRw: 36,
  cRh: 37, cTex: 38,
} as const;
export type SlotName = keyof typeof SLOT;

/** A property's value on a node that was just added. */
export const slotDefault = (slot: number): number => (slot === SLOT.sx || slot === SLOT.sy || slot === SLOT.opacity ? 1 : 0);

export const nodeId = (layerId: string): number => handleHash(`node:${layerId}`);
export const kindId = (kind: string): number => handleHash(`kind:${kind}`);

interface Node {
  id: number;
  kind: number;
  parent: number;
  props: Float64Array;
  children: number[];
}

export interface MirrorOps {
  ops: Uint32Array;
  vals: Float64Array;
}

export class Mirror {
  private nodes = new Map<number, Node>();
  private roots: number[] = [];

  /** Applies an operation list: [applied, ignored]. A malformed list applies nothing. */
  apply(ops: ArrayLike<number>, vals: ArrayLike<number>): [number, number] {
    const count = Math.floor(ops.length / 4);
    if (ops.length % 4 !== 0 || vals.length !== count) return [0, count];
    let applied = 0;
    for (let i = 0; i < count; i++) {
      if (this.one(ops[i * 4]! >>> 0, ops[i * 4 + 1]! >>> 0, ops[i * 4 + 2]! >>> 0, ops[i * 4 + 3]! >>> 0, Number(vals[i]))) applied++;
    }
    return [applied, count - applied];
  }

  clear(): void {
    this.nodes.clear();
    this.roots = [];
  }

  len(): number {
    return this.nodes.size;
  }

  has(id: number): boolean {
    return this.nodes.has(id);
  }

  /** FNV-1a over the nodes in paint order: id, kind, parent, then the properties as single floats. */
  digest(): number {
    let h = 0x811c9dc5;
    const bytes = new Uint8Array(4);
    const view = new DataView(bytes.buffer);
    const mix = () => {
      for (let i = 0; i < 4; i++) h = Math.imul(h ^ bytes[i]!, 16777619);
    };
    const word = (v: number) => {
      view.setUint32(0, v >>> 0, true);
      mix();
    };
    const walk = (ids: readonly number[]) => {
      for (const id of ids) {
        const n = this.nodes.get(id)!;
        word(n.id);
        word(n.kind);
        word(n.parent);
        for (let s = 0; s < SLOTS; s++) {
          view.setFloat32(0, n.props[s]!, true);
          mix();
        }
        walk(n.children);
      }
    };
    walk(this.roots);
    return h >>> 0;
  }

  private siblings(parent: number): number[] {
    return parent === 0 ? this.roots : this.nodes.get(parent)!.children;
  }

  private one(op: number, node: number, a: number, b: number, value: number): boolean {
    const n = this.nodes.get(node);
    switch (op) {
      case OP.add: {
        if (node === 0 || n || (b !== 0 && !this.nodes.has(b))) return false;
        const props = new Float64Array(SLOTS);
        props[SLOT.sx] = 1;
        props[SLOT.sy] = 1;
        props[SLOT.opacity] = 1;
        this.nodes.set(node, { id: node, kind: a, parent: b, props, children: [] });
        this.siblings(b).push(node);
        return true;
      }
      case OP.remove: {
        if (!n) return false;
        const list = this.siblings(n.parent);
        list.splice(list.indexOf(node), 1);
        const drop = (id: number) => {
          const d = this.nodes.get(id)!;
          this.nodes.delete(id);
          for (const c of d.children) drop(c);
        };
        drop(node);
        return true;
      }
      case OP.set:
        if (!n || a >= SLOTS || !Number.isFinite(value)) return false;
        n.props[a] = value;
        return true;
      case OP.order: {
        if (!n) return false;
        const list = this.siblings(n.parent);
        list.splice(list.indexOf(node), 1);
        list.splice(Math.min(a, list.length), 0, node);
        return true;
      }
      default:
        return false;
    }
  }
}

/** One drawn layer of a description, in paint order, its parent before it. */
export interface MirrorLayer {
  id: string;
  kind: string;
  parent?: string | null;
  props?: Partial<Record<SlotName, number>>;
}

export interface MirrorDesc {
  layers: readonly MirrorLayer[];
}

const DIFFED = Object.values(SLOT).filter((s) => s !== SLOT.r0 && s !== SLOT.r1);

function propsOf(layer: MirrorLayer): Map<number, number> {
  const out = new Map<number, number>();
  for (const [name, v] of Object.entries(layer.props ?? {})) {
    const slot = SLOT[name as SlotName];
    if (slot !== undefined && typeof v === "number") out.set(slot, v);
  }
  return out;
}

/** The operations that turn the mirror of `prev` into the mirror of `next`. */
export function mirrorDiff(prev: MirrorDesc | null, next: MirrorDesc): MirrorOps {
  const ops: number[] = [];
  const vals: number[] = [];
  const emit = (op: number, node: number, a: number, b: number, v: number) => {
    ops.push(op, node, a, b);
    vals.push(v);
  };
  const before = new Map((prev?.layers ?? []).map((l) => [l.id, l]));
  const after = new Map(next.layers.map((l) => [l.id, l]));
  const parentOf = (l: MirrorLayer) => l.parent ?? "";

  // Gone or moved to another parent, and everything under such a layer.
  const removed = new Set<string>();
  const isRemoved = (id: string): boolean => {
    if (removed.has(id)) return true;
    const l = before.get(id)!;
    const now = after.get(id);
    const gone = !now || parentOf(now) !== parentOf(l) || (parentOf(l) !== "" && before.has(parentOf(l)) && isRemoved(parentOf(l)));
    if (gone) removed.add(id);
    return gone;
  };
  for (const l of prev?.layers ?? []) {
    if (!isRemoved(l.id)) continue;
    const p = parentOf(l);
    if (p === "" || !removed.has(p)) emit(OP.remove, nodeId(l.id), 0, 0, 0);
  }

  // Children per parent as the mirror holds them after the removals and adds.
  const held = new Map<string, string[]>();
  const push = (p: string, id: string) => (held.get(p) ?? held.set(p, []).get(p)!).push(id);
  for (const l of prev?.layers ?? []) if (!removed.has(l.id)) push(parentOf(l), l.id);
  const added = new Set<string>();
  for (const l of next.layers) {
    if (before.has(l.id) && !removed.has(l.id)) continue;
    const p = parentOf(l);
    emit(OP.add, nodeId(l.id), kindId(l.kind), p === "" ? 0 : nodeId(p), 0);
    push(p, l.id);
    added.add(l.id);
  }

  const wanted = new Map<string, string[]>();
  for (const l of next.layers) (wanted.get(parentOf(l)) ?? wanted.set(parentOf(l), []).get(parentOf(l))!).push(l.id);
  for (const [p, order] of wanted) {
    const have = held.get(p) ?? [];
    if (have.length === order.length && have.every((id, i) => id === order[i])) continue;
    order.forEach((id, i) => emit(OP.order, nodeId(id), i, 0, 0));
  }

  for (const l of next.layers) {
    const now = propsOf(l);
    const was = added.has(l.id) ? null : propsOf(before.get(l.id)!);
    for (const slot of DIFFED) {
      const v = now.get(slot) ?? slotDefault(slot);
      const old = was ? (was.get(slot) ?? slotDefault(slot)) : slotDefault(slot);
      if (v !== old) emit(OP.set, nodeId(l.id), slot, 0, v);
    }
  }
  return { ops: Uint32Array.from(ops), vals: Float64Array.from(vals) };
}
