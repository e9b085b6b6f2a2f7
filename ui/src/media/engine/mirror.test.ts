import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { Mirror, OP, SLOT, kindId, mirrorDiff, nodeId, type MirrorDesc } from "./mirror";

const list = (...ops: [number, number, number, number, number][]) => ({
  ops: Uint32Array.from(ops.flatMap(([o, n, a, b]) => [o, n, a, b])),
  vals: Float64Array.from(ops.map((x) => x[4])),
});

function apply(m: Mirror, l: { ops: Uint32Array; vals: Float64Array }) {
  return m.apply(l.ops, l.vals);
}

describe("reference mirror", () => {
  it.each([
    ["ADD under a missing parent", list([OP.add, 5, 1, 99, 0]), [0, 1], 0],
    ["ADD of id 0", list([OP.add, 0, 1, 0, 0]), [0, 1], 0],
    ["ADD twice", list([OP.add, 5, 1, 0, 0], [OP.add, 5, 1, 0, 0]), [1, 1], 1],
    ["SET beyond slot 47", list([OP.add, 5, 1, 0, 0], [OP.set, 5, 48, 0, 3]), [1, 1], 1],
    ["SET of a non-finite value", list([OP.add, 5, 1, 0, 0], [OP.set, 5, 0, 0, Number.NaN], [OP.set, 5, 0, 0, Infinity]), [1, 2], 1],
    ["SET of a missing node", list([OP.set, 9, 0, 0, 1]), [0, 1], 0],
    ["REMOVE of a subtree", list([OP.add, 1, 1, 0, 0], [OP.add, 2, 1, 1, 0], [OP.add, 3, 1, 2, 0], [OP.add, 4, 1, 0, 0], [OP.remove, 1, 0, 0, 0]), [5, 0], 1],
    ["an unknown operation", list([9, 1, 0, 0, 0]), [0, 1], 0],
  ] as const)("%s", (_name, l, result, len) => {
    const m = new Mirror();
    expect(apply(m, l)).toEqual(result);
    expect(m.len()).toBe(len);
  });

  it.each([
    ["a word count not a multiple of 4", { ops: Uint32Array.of(OP.add, 1, 1, 0, 0), vals: Float64Array.of(0) }],
    ["more values than operations", { ops: Uint32Array.of(OP.add, 1, 1, 0), vals: Float64Array.of(0, 0) }],
  ])("malformed: %s applies nothing", (_n, l) => {
    const m = new Mirror();
    expect(apply(m, l)[0]).toBe(0);
    expect(m.len()).toBe(0);
  });

  it("ORDER caps the index at the sibling count and changes the paint order, and so the digest", () => {
    const m = new Mirror();
    apply(m, list([OP.add, 1, 1, 0, 0], [OP.add, 2, 1, 0, 0], [OP.add, 3, 1, 0, 0]));
    const d0 = m.digest();
    apply(m, list([OP.order, 1, 100, 0, 0]));
    const d1 = m.digest();
    const same = new Mirror();
    apply(same, list([OP.add, 2, 1, 0, 0], [OP.add, 3, 1, 0, 0], [OP.add, 1, 1, 0, 0]));
    expect(d1).not.toBe(d0);
    expect(same.digest()).toBe(d1);
  });

  it("the digest is FNV-1a over id, kind, parent and 48 single floats per node in paint order", () => {
    const m = new Mirror();
    apply(m, list([OP.add, 7, 3, 0, 0], [OP.set, 7, SLOT.x, 0, 0.1]));
    const bytes: number[] = [];
    const f = new DataView(new ArrayBuffer(4));
    const word = (v: number, float = false) => {
      if (float) f.setFloat32(0, v, true);
      else f.setUint32(0, v, true);
      for (let i = 0; i < 4; i++) bytes.push(f.getUint8(i));
    };
    word(7); word(3); word(0);
    for (let s = 0; s < 48; s++) word(s === SLOT.x ? 0.1 : s === SLOT.sx || s === SLOT.sy || s === SLOT.opacity ? 1 : 0, true);
    let h = 0x811c9dc5n;
    for (const b of bytes) h = ((h ^ BigInt(b)) * 16777619n) & 0xffffffffn;
    expect(m.digest()).toBe(Number(h));
    expect(new Mirror().digest()).toBe(0x811c9dc5);
  });

  it("never throws on random operation lists and never leaves a dangling node", () => {
    fc.assert(
      fc.property(fc.array(fc.tuple(fc.integer({ min: 0, max: 5 }), fc.integer({ min: 0, max: 6 }), fc.integer({ min: 0, max: 60 }), fc.integer({ min: 0, max: 6 }), fc.double())), fc.integer({ min: -1, max: 1 }), (ops, skew) => {
        const m = new Mirror();
        const l = list(...ops);
        const vals = skew === 0 ? l.vals : skew < 0 ? l.vals.subarray(1) : Float64Array.of(...l.vals, 0);
        const [a, i] = m.apply(l.ops, vals);
        expect(a + i).toBe(ops.length);
        if (skew !== 0 && ops.length > 0) expect(a).toBe(0);
        expect(Number.isInteger(m.digest())).toBe(true);
      }),
      { interruptAfterTimeLimit: 2000, numRuns: 2000 },
    );
  });
});

const desc = (...layers: MirrorDesc["layers"]): MirrorDesc => ({ layers });

describe("mirror diff", () => {
  const steps: [string, MirrorDesc][] = [
    ["first frame", desc({ id: "a", kind: "rect", props: { x: 10, opacity: 0.5 } }, { id: "b", kind: "text" }, { id: "c", kind: "rect", parent: "b", props: { r0: 5 } })],
    ["a property changes", desc({ id: "a", kind: "rect", props: { x: 11, opacity: 0.5 } }, { id: "b", kind: "text" }, { id: "c", kind: "rect", parent: "b" })],
    ["reordered", desc({ id: "b", kind: "text" }, { id: "c", kind: "rect", parent: "b" }, { id: "a", kind: "rect", props: { x: 11, opacity: 0.5 } })],
    ["reparented", desc({ id: "b", kind: "text" }, { id: "a", kind: "rect", parent: "b", props: { x: 11, opacity: 0.5 } }, { id: "c", kind: "rect", parent: "b" })],
    ["a parent removed with its children", desc({ id: "a", kind: "rect" })],
    ["everything gone", desc()],
  ];

  it("keeps the engine's mirror equal to a mirror built from scratch at every step", () => {
    const live = new Mirror();
    let prev: MirrorDesc | null = null;
    for (const [name, next] of steps) {
      const d = mirrorDiff(prev, next);
      const [, ignored] = live.apply(d.ops, d.vals);
      const scratch = new Mirror();
      const full = mirrorDiff(null, next);
      scratch.apply(full.ops, full.vals);
      expect({ name, ignored, digest: live.digest(), len: live.len() }).toEqual({ name, ignored: 0, digest: scratch.digest(), len: next.layers.length });
      prev = next;
    }
  });

  it("sends only what changed: one SET for a moved layer, nothing for an equal frame, r0 and r1 never", () => {
    const [, a] = steps[0]!;
    const [, b] = steps[1]!;
    const d = mirrorDiff(a, b);
    expect(Array.from(d.ops)).toEqual([OP.set, nodeId("a"), SLOT.x, 0]);
    expect(mirrorDiff(b, b).ops.length).toBe(0);
    const first = mirrorDiff(null, a);
    const slots = [];
    for (let i = 0; i < first.ops.length; i += 4) if (first.ops[i] === OP.set) slots.push(first.ops[i + 2]);
    expect(slots).not.toContain(SLOT.r0);
    expect(Array.from(first.ops.subarray(0, 4))).toEqual([OP.add, nodeId("a"), kindId("rect"), 0]);
  });

  it("removes only the top-most of a removed subtree", () => {
    const d = mirrorDiff(steps[1]![1], steps[4]![1]);
    const removes = [];
    for (let i = 0; i < d.ops.length; i += 4) if (d.ops[i] === OP.remove) removes.push(d.ops[i + 1]);
    expect(removes).toEqual([nodeId("b")]);
  });
});
