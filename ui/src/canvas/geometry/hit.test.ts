import { describe, expect, it } from "vitest";
import type { PathNode, Point } from "../model/types";
import { insertNode, nearestNode, nearestPoint } from "./hit";
import { makeCorner, makeSmooth, nodeType, pointAt, segments } from "./nodes";

const n = (x: number, y: number, h1: [number, number] | null = null, h2: [number, number] | null = null): PathNode => ({
  x,
  y,
  h1: h1 && { x: h1[0], y: h1[1] },
  h2: h2 && { x: h2[0], y: h2[1] },
});
const len = (p: Point | null) => (p ? Math.hypot(p.x, p.y) : 0);

describe("nearestPoint", () => {
  it("finds the sample nearest the pointer on the right segment", () => {
    const near = nearestPoint([n(0, 0), n(24, 0), n(24, 24)], false, { x: 30, y: 13 })!;
    expect([near.i, near.j, near.t]).toEqual([1, 2, 13 / 24]);
    expect(near.point).toEqual({ x: 24, y: 13 });
  });

  it("reaches the closing segment only on a closed path", () => {
    const nodes = [n(0, 0), n(24, 0), n(24, 24)];
    expect(nearestPoint(nodes, true, { x: 10, y: 12 })!.i).toBe(2);
    expect(nearestPoint(nodes, false, { x: 10, y: 12 })!.i).not.toBe(2);
  });

  it("finds the node within reach only", () => {
    const nodes = [n(0, 0), n(10, 0), n(11, 0)];
    expect(nearestNode(nodes, { x: 10.8, y: 0 }, 2)).toBe(2);
    expect(nearestNode(nodes, { x: 5, y: 5 }, 2)).toBe(-1);
  });
});

describe("insertNode", () => {
  it("puts a corner at the middle of a straight segment and leaves the neighbours", () => {
    const nodes = [n(0, 0), n(10, 0), n(10, 10)];
    const out = insertNode(nodes, false, 0, 0.5)!;
    expect(out).toEqual({ nodes: [n(0, 0), n(5, 0), n(10, 0), n(10, 10)], index: 1 });
  });

  it.each([
    ["both handles", [n(0, 0, null, [30, -40]), n(100, 0, [-20, -60], null)]],
    ["only the start's handle", [n(0, 0, null, [30, -40]), n(100, 0)]],
  ])("splits a curve with %s without changing it, and shortens the neighbours' handles", (_, nodes) => {
    const t0 = 0.3;
    const [whole] = segments(nodes, false);
    const out = insertNode(nodes, false, 0, t0)!;
    const [a, b] = segments(out.nodes, false);
    expect(nodeType(out.nodes[1]!)).toBe("bezier");
    for (let k = 0; k <= 20; k++) {
      const u = k / 20;
      const pa = pointAt(a!, u);
      const pb = pointAt(b!, u);
      const wa = pointAt(whole!, u * t0);
      const wb = pointAt(whole!, t0 + u * (1 - t0));
      expect(Math.hypot(pa.x - wa.x, pa.y - wa.y)).toBeLessThan(1e-6);
      expect(Math.hypot(pb.x - wb.x, pb.y - wb.y)).toBeLessThan(1e-6);
    }
    expect(len(out.nodes[0]!.h2)).toBeLessThan(len(nodes[0]!.h2));
    expect(len(out.nodes[2]!.h1)).toBeLessThanOrEqual(len(nodes[1]!.h1));
    // A handle that was absent stays absent.
    if (!nodes[1]!.h1) expect(out.nodes[2]!.h1).toBeNull();
  });

  it("appends the node of the closing segment at the end", () => {
    const nodes = [n(0, 0), n(10, 0), n(10, 10)];
    expect(insertNode(nodes, true, 2, 0.5)).toEqual({ nodes: [...nodes, n(5, 5)], index: 3 });
    expect(insertNode(nodes, false, 2, 0.5)).toBeNull();
  });
});

describe("node types", () => {
  it("makes a corner by dropping both handles and a smooth node from its neighbours", () => {
    const nodes = [n(0, 0), { ...n(10, 0), r: 4 }, n(22, 6)];
    expect(makeCorner([n(0, 0, [1, 1], [2, 2])], 0)).toEqual([n(0, 0)]);
    expect(makeSmooth(nodes, 1, false)[1]).toEqual(n(10, 0, [-22 / 6, -1], [22 / 6, 1]));
    // An open end is its own neighbour; a closed path wraps.
    expect(makeSmooth(nodes, 0, false)[0]).toEqual(n(0, 0, [-10 / 6, -0], [10 / 6, 0]));
    expect(makeSmooth(nodes, 0, true)[0]).toEqual(n(0, 0, [12 / 6, 6 / 6], [-12 / 6, -6 / 6]));
  });
});
