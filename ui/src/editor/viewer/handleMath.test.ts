import { describe, expect, it } from "vitest";
import { frameTargets } from "../../montage/snapping";
import { type Gesture, NO_PARENT, carryOver, dragDelta, intoParent, moveBy, placedBox, rotateTo, scaleBy, startsGesture, typeBoxBy } from "./handleMath";

const box = { x: 0, y: 0, w: 100, h: 100 };
const g = (over: Partial<Gesture> = {}): Gesture => ({
  kind: "corner", sx: 1, sy: 1, start: { x: 0, y: 0 }, pos: { x: 0, y: 0 }, shift: { x: 0, y: 0 },
  scale: { x: 1, y: 1 }, rot: 0, box, anchor: { x: 0, y: 0 }, typeBox: null, ...over,
});

describe("placement", () => {
  it("scales the box about the frame centre, rotates its offset and adds the position", () => {
    expect(placedBox({ x: 0, y: 0, w: 1920, h: 1080 }, { x: 10, y: -5, scale: 0.5, scaleY: 0.5, rot: 0 }, 1920, 1080)).toEqual({ x: 490, y: 265, w: 960, h: 540 });
    const p = placedBox({ x: 1000, y: 500, w: 100, h: 100 }, { x: 0, y: 0, scale: 1, scaleY: 1, rot: 90 }, 1000, 1000);
    expect([p.x, p.y, p.w]).toEqual([expect.closeTo(400, 9), expect.closeTo(1000, 9), 100]);
  });
});

describe("scale handles", () => {
  it.each([
    ["linked corner: the mean of 1.2 and 0.8", g(), { x: 10, y: -10 }, true, [1, 1]],
    ["unlinked corner", g(), { x: 10, y: -10 }, false, [1.2, 0.8]],
    ["side strip: one axis whatever the link", g({ sx: 1, sy: 0 }), { x: 25, y: 40 }, true, [1.5, 1]],
    ["top strip pulled up grows", g({ sx: 0, sy: -1 }), { x: 0, y: -50 }, false, [1, 2]],
    ["floor of 0.05", g(), { x: -200, y: -200 }, true, [0.05, 0.05]],
  ] as const)("%s", (_n, gesture, d, link, [sx, sy]) => {
    const r = scaleBy(gesture, d, link);
    expect(r.scale).toBeCloseTo(sx, 9);
    expect(r.scaleY).toBeCloseTo(sy, 9);
  });

  it("takes a corner drag in the layer's own axes", () => {
    const d = dragDelta(g({ rot: 90 }), { x: 0, y: 10 }, 1);
    expect([d.x, d.y].map((v) => Math.round(v * 1e9) / 1e9)).toEqual([10, 0]);
    expect(dragDelta(g({ kind: "move", rot: 90 }), { x: 0, y: 10 }, 2)).toEqual({ x: 0, y: 5 });
  });
});

describe("rotation knob", () => {
  it.each([
    [0, 22, true, 15],
    [350, 20, false, 10],
    [10, -30, false, 340],
    [0, 22.4, false, 22],
  ])("from %s by %s (Shift %s) gives %s", (rot, by, shift, want) => {
    const r = rotateTo(g({ kind: "rot", rot, angle0: 0 }), by, shift);
    expect(r.rot).toBe(want);
    expect(r.rotDelta).toBe(want - rot);
  });
});

describe("type box", () => {
  const tb = g({ kind: "box", sx: -1, sy: 0, typeBox: { x: 100, y: 50, w: 200, h: 40 }, scale: { x: 2, y: 2 } });
  it("never goes below 8 px and keeps the right edge when the left one is dragged", () => {
    expect(typeBoxBy(tb, { x: 1000, y: 0 })).toEqual({ x: 292, y: 50, w: 8, h: 40 });
    expect(typeBoxBy(tb, { x: 40, y: 0 })).toEqual({ x: 120, y: 50, w: 180, h: 40 });
    expect(typeBoxBy({ ...tb, sx: 1, sy: 1 }, { x: 20, y: -1000 })).toEqual({ x: 100, y: 50, w: 210, h: 8 });
  });
});

describe("move", () => {
  it("snaps the box to the frame centre and rounds to whole pixels", () => {
    const comp = { w: 1000, h: 500, guides: [] };
    const gesture = g({ kind: "move", pos: { x: 0, y: 0 } });
    const placed = (pos: { x: number; y: number }) => ({ x: pos.x, y: pos.y + 300, w: 100, h: 100 });
    const r = moveBy(gesture, { x: 447.3, y: 0.4 }, placed, frameTargets(comp, []), 1);
    expect(r).toEqual({ x: 450, y: 0, move: { dx: 450, dy: 0 }, guides: { gx: 500, gy: null } });
    expect(moveBy(gesture, { x: 300.6, y: 20.2 }, placed, null, 1)).toMatchObject({ x: 301, y: 20, guides: { gx: null, gy: null } });
  });

  it("carries the same rounded distance to the other selected clips", () => {
    const info = { live: true, move: { dx: 13, dy: -7 } };
    const others = [{ x: 0, y: 0, scale: 1, rot: 0 }, { x: 10.4, y: 5, scale: 2, rot: 0 }];
    expect(others.map((rec) => carryOver(rec, intoParent(info, NO_PARENT)))).toEqual([{ x: 13, y: -7 }, { x: 23, y: -2 }]);
  });

  it("moves a clip inside a rotated, scaled or flipped parent in the parent's axes", () => {
    const info = { live: true, move: { dx: 10, dy: 0 }, rotDelta: 30 };
    const turned = intoParent(info, { ...NO_PARENT, rot: 90 });
    expect(carryOver({ x: 0, y: 0, scale: 1, rot: 0 }, turned)).toEqual({ x: 0, y: -10, rot: 30 });
    const flipped = intoParent(info, { ...NO_PARENT, scale: 2, flipX: true });
    expect(carryOver({ x: 0, y: 0, scale: 1, rot: 0 }, flipped)).toEqual({ x: -5, y: 0, rot: 330 });
  });

  it("carries scale with the floor, writing scaleY only when needed", () => {
    expect(carryOver({ x: 0, y: 0, scale: 0.1, rot: 0 }, { live: false, scaleMul: { x: 0.2, y: 0.2 } })).toEqual({ scale: 0.05 });
    expect(carryOver({ x: 0, y: 0, scale: 1, rot: 0 }, { live: false, scaleMul: { x: 1, y: 2 } })).toEqual({ scale: 1, scaleY: 2 });
    expect(carryOver({ x: 0, y: 0, scale: 1, scaleY: 1, rot: 0 }, { live: false, scaleMul: { x: 2, y: 2 } })).toEqual({ scale: 2, scaleY: 2 });
  });
});

it.each([
  [{ button: 0, ctrlKey: false, metaKey: false }, false, true],
  [{ button: 2, ctrlKey: false, metaKey: false }, false, false],
  [{ button: 0, ctrlKey: true, metaKey: false }, false, false],
  [{ button: 0, ctrlKey: false, metaKey: true }, false, false],
  [{ button: 0, ctrlKey: false, metaKey: false }, true, false],
])("press %o typing %s starts a gesture: %s", (e, typing, want) => expect(startsGesture(e, typing)).toBe(want));
