import { describe, expect, it } from "vitest";
import type { CanvasItem, PathNode, Point } from "../model/types";
import { pointAt, segments } from "./nodes";
import { addTrailPoint, closedTrailNodes, pencilPath, simplify } from "./pencil";

/** A wavy trail with a fixed jitter, collected as the pencil collects it. */
function noisyTrail(): Point[] {
  let trail: Point[] = [];
  let seed = 7;
  const jitter = () => ((seed = (seed * 16807) % 2147483647) / 2147483647 - 0.5) * 1.2;
  for (let i = 0; i <= 300; i++) trail = addTrailPoint(trail, { x: 100 + i * 1.5 + jitter(), y: 200 + 40 * Math.sin(i / 30) + jitter() });
  return trail;
}

const absolute = (item: CanvasItem): PathNode[] => (item.nodes as PathNode[]).map((n) => ({ ...n, x: n.x + item.x!, y: n.y + item.y! }));

describe("the pencil", () => {
  it("collects a point only when it is more than 2 units away, in x plus y, rounded", () => {
    let trail: Point[] = [];
    for (const p of [{ x: 0.2, y: 0 }, { x: 1, y: 1 }, { x: 2.4, y: 0.4 }, { x: 1.6, y: 1 }, { x: 2, y: 2 }]) trail = addTrailPoint(trail, p);
    expect(trail).toEqual([{ x: 0, y: 0 }, { x: 2, y: 1 }]);
  });

  it("keeps the point farthest from the chord only beyond the tolerance, measured to the segment", () => {
    expect(simplify([{ x: 0, y: 0 }, { x: 5, y: 1.5 }, { x: 10, y: 0 }])).toHaveLength(2);
    expect(simplify([{ x: 0, y: 0 }, { x: 5, y: 1.7 }, { x: 10, y: 0 }])).toHaveLength(3);
    // Beyond the chord's end: far from the segment though on its line.
    expect(simplify([{ x: 0, y: 0 }, { x: 14, y: 0 }, { x: 10, y: 0 }])).toHaveLength(3);
  });

  it("turns a noisy trail into a smooth path of far fewer nodes that follows it", () => {
    const trail = noisyTrail();
    const path = pencilPath(trail, "p")!;
    const nodes = path.nodes as PathNode[];
    expect(nodes.length).toBeLessThan(trail.length / 5);
    expect(path).toMatchObject({ type: "path", closed: false, fill: { on: false, color: "#F2A33C" }, stroke: { on: true, color: "#F2A33C", width: 2.5 }, parentId: null });
    const inner = nodes.slice(1, -1);
    for (const n of inner) expect([n.h1!.x, n.h1!.y]).toEqual([-n.h2!.x, -n.h2!.y]);
    expect([nodes[0]!.h1, nodes.at(-1)!.h2]).toEqual([null, null]);
    const outline = segments(absolute(path), false).flatMap((s) => Array.from({ length: 25 }, (_, k) => pointAt(s, k / 24)));
    for (const p of trail) expect(Math.min(...outline.map((q) => Math.hypot(q.x - p.x, q.y - p.y)))).toBeLessThan(3);
    // Normalised: the box starts at the item's corner.
    expect(Math.min(...nodes.map((n) => n.y))).toBeLessThan(1);
  });

  it("gives two corner nodes for a trail of two points, and nothing for one", () => {
    const path = pencilPath([{ x: 0, y: 0 }, { x: 30, y: 10 }], "p")!;
    expect(path.nodes).toEqual([{ x: 0, y: 0, h1: null, h2: null }, { x: 30, y: 10, h1: null, h2: null }]);
    expect(pencilPath([{ x: 0, y: 0 }], "p")).toBeNull();
  });

  it("goes into the smallest visible, unlocked frame that holds it, and marks markup", () => {
    const frames: CanvasItem[] = [
      { id: "big", type: "frame", x: 0, y: 0, w: 1000, h: 1000 },
      { id: "small", type: "frame", x: 0, y: 0, w: 100, h: 100 },
      { id: "tiny", type: "frame", x: 0, y: 0, w: 60, h: 60, locked: true },
      { id: "gone", type: "frame", x: 0, y: 0, w: 50, h: 50, hidden: true },
    ];
    const path = pencilPath([{ x: 10, y: 10 }, { x: 40, y: 40 }], "p", frames, true)!;
    expect([path.parentId, path.markup]).toEqual(["small", true]);
  });

  it("closes a lasso: the last point near the first is dropped and every node has both handles", () => {
    const ring = Array.from({ length: 40 }, (_, i) => ({ x: Math.round(50 + 40 * Math.cos((i / 39) * 2 * Math.PI)), y: Math.round(50 + 40 * Math.sin((i / 39) * 2 * Math.PI)) }));
    const nodes = closedTrailNodes(ring)!;
    expect(nodes.length).toBeGreaterThanOrEqual(3);
    expect(nodes.length).toBeLessThan(ring.length - 1);
    expect(Math.hypot(nodes.at(-1)!.x - nodes[0]!.x, nodes.at(-1)!.y - nodes[0]!.y)).toBeGreaterThan(1.6);
    for (const n of nodes) expect(n.h1 && n.h2).toBeTruthy();
    expect(closedTrailNodes([{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 0, y: 1 }])).toBeNull();
  });
});
