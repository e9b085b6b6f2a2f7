import { describe, expect, it } from "vitest";
import { wheelAction } from "./wheel";
import { fitBox, revealBox, showAllLimits, toBoard, toScreen, zoomAt, type View } from "./view";

const notch = (deltaY: number, extra: Record<string, unknown> = {}) => ({ deltaY, deltaX: 0, deltaMode: 0, wheelDeltaY: -deltaY * 1.2, ...extra });

function wheelZoom(v: View, at: { x: number; y: number }, e: Record<string, unknown>): View {
  const a = wheelAction(e, { mac: false });
  if (a.kind !== "zoom") throw new Error(`not a zoom: ${a.kind}`);
  return zoomAt(v, at, a.factor);
}

describe("board view", () => {
  it("a wheel notch keeps the board point under the pointer, also at the board area's top-left corner", () => {
    for (const [v, at] of [
      [{ x: 0, y: 0, k: 1 }, { x: 0, y: 0 }],
      [{ x: 130, y: -40, k: 0.7 }, { x: 0, y: 0 }],
      [{ x: 130, y: -40, k: 0.7 }, { x: 412, y: 233 }],
    ] as const) {
      const before = toBoard(v, at);
      const after = wheelZoom(v, at, notch(-100));
      expect(after.k).toBeCloseTo(v.k * 1.1, 10);
      const p = toScreen(after, before);
      expect(p.x).toBeCloseTo(at.x, 9);
      expect(p.y).toBeCloseTo(at.y, 9);
    }
  });

  it("zooming stops at 10 going in and at 0.01 going out", () => {
    let v: View = { x: 0, y: 0, k: 1 };
    for (let i = 0; i < 100; i++) v = wheelZoom(v, { x: 300, y: 200 }, notch(-100));
    expect(v.k).toBe(10);
    for (let i = 0; i < 200; i++) v = wheelZoom(v, { x: 300, y: 200 }, notch(100));
    expect(v.k).toBe(0.01);
  });

  it("a touch-pad delta zooms by its share of a notch, a line delta by a whole one", () => {
    const v: View = { x: 0, y: 0, k: 1 };
    expect(wheelZoom(v, { x: 0, y: 0 }, { deltaY: -30, deltaX: 0, deltaMode: 0 }).k).toBeCloseTo(Math.pow(1.1, 0.3), 10);
    expect(wheelZoom(v, { x: 0, y: 0 }, { deltaY: -3, deltaX: 0, deltaMode: 1 }).k).toBeCloseTo(1.1, 10);
  });

  it("show all puts a selection into 88 % of the area with k at most 2, everything with k at most 1", () => {
    const small = { x: 100, y: 100, w: 50, h: 40 };
    expect(fitBox(small, 1000, 800, showAllLimits(true)).k).toBe(2);
    expect(fitBox(small, 1000, 800, showAllLimits(false)).k).toBe(1);
    const wide = { x: -500, y: 0, w: 4000, h: 100 };
    const v = fitBox(wide, 1000, 800, showAllLimits(false));
    expect(v.k).toBeCloseTo(0.22, 10);
    const centre = toScreen(v, { x: 1500, y: 50 });
    expect(centre.x).toBeCloseTo(500, 9);
    expect(centre.y).toBeCloseTo(400, 9);
    expect(fitBox({ x: 0, y: 0, w: 1e7, h: 1e7 }, 1000, 800, showAllLimits(false)).k).toBe(0.02);
  });
});

describe("bringing a box into sight", () => {
  // A 1000 × 800 area at k 2 sees the board box (0, 0)–(500, 400).
  const v: View = { x: 0, y: 0, k: 2 };
  it.each([
    ["a box already in sight leaves the view alone", { x: 100, y: 100, w: 200, h: 100 }, v],
    ["a box half off the right edge is centred at the same scale", { x: 400, y: 100, w: 200, h: 100 }, { x: 500 - 500 * 2, y: 400 - 150 * 2, k: 2 }],
    ["a box too large for the scale zooms out until it fits", { x: 0, y: 0, w: 1760, h: 100 }, { x: 500 - 880 * 0.5, y: 400 - 50 * 0.5, k: 0.5 }],
  ])("%s", (_name, box, want) => {
    const got = revealBox(v, box, 1000, 800);
    expect([got.x, got.y, got.k].map((n) => Math.round(n * 1000) / 1000)).toEqual([want.x, want.y, want.k]);
  });
});

describe("wheel over the board", () => {
  const plain = { deltaX: 0, deltaMode: 0 };
  it.each([
    ["a notch zooms", { ...plain, deltaY: 120, wheelDeltaY: -120 }, {}, "zoom"],
    ["Ctrl zooms whatever the direction", { deltaX: 40, deltaY: 3, deltaMode: 0, ctrlKey: true }, {}, "zoom"],
    ["Cmd zooms", { ...plain, deltaY: 50, metaKey: true }, {}, "zoom"],
    ["Shift turns a vertical delta into a horizontal pan", { ...plain, deltaY: 50, shiftKey: true }, {}, "pan"],
    ["a mainly horizontal delta pans", { deltaX: 50, deltaY: 10, deltaMode: 0 }, {}, "pan"],
    ["Alt pans horizontally", { ...plain, deltaY: 50, altKey: true }, {}, "pan"],
    ["Alt over a picture zooms its crop", { ...plain, deltaY: -50, altKey: true }, { picture: "p" }, "crop"],
    ["Alt over a picture fill scales the fill", { ...plain, deltaY: -50, altKey: true }, { pictureFill: "s" }, "fillScale"],
    ["a star being drawn takes the wheel as its count", { ...plain, deltaY: -50, ctrlKey: true }, { drawingCount: true }, "count"],
    ["a field that scrolls by itself keeps the wheel", { ...plain, deltaY: 50 }, { overScroller: true }, "scroll"],
    ["…but not with Ctrl", { ...plain, deltaY: 50, ctrlKey: true }, { overScroller: true }, "zoom"],
  ])("%s", (_, e, place, kind) => {
    expect(wheelAction(e, { mac: false, ...place }).kind).toBe(kind);
  });

  it("a pan moves by the delta, Shift and Alt on the horizontal axis", () => {
    expect(wheelAction({ deltaX: 0, deltaY: 50, deltaMode: 0, shiftKey: true }, { mac: false })).toEqual({ kind: "pan", dx: 50, dy: 0 });
    expect(wheelAction({ deltaX: 0, deltaY: -30, deltaMode: 0, altKey: true }, { mac: false })).toEqual({ kind: "pan", dx: -30, dy: 0 });
    expect(wheelAction({ deltaX: 0, deltaY: -50, deltaMode: 0 }, { drawingCount: true })).toEqual({ kind: "count", delta: 1 });
  });
});
