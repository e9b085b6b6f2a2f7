import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { emptyDraft, penClick, penDrag, penFinish, penOnPath, snap45, type PenDraft } from "./pen";

const clicks = (points: [number, number][], zoom = 1, draft: PenDraft = emptyDraft()) => points.reduce((d, [x, y]) => penClick(d, { x, y }, zoom), draft);

describe("the pen", () => {
  it("adds a corner per click and closes on the first node once there are three", () => {
    const open = clicks([[0, 0], [100, 0], [100, 100]]);
    expect(open.nodes).toHaveLength(3);
    expect(open.closed).toBe(false);
    // At zoom 2 the 11-pixel reach is 5.5 units.
    expect(penClick(open, { x: 5, y: 1 }, 2).closed).toBe(true);
    expect(penClick(open, { x: 6, y: 1 }, 2)).toMatchObject({ closed: false });
    expect(clicks([[0, 0], [100, 0], [2, 2]]).nodes).toHaveLength(3);
  });

  it("snaps the direction from the previous node to 45 degrees with Shift, keeping the distance", () => {
    const p = snap45({ x: 0, y: 0 }, { x: 10, y: 9 });
    expect(p.x).toBeCloseTo(p.y, 9);
    expect(Math.hypot(p.x, p.y)).toBeCloseTo(Math.hypot(10, 9), 9);
    expect(penClick(clicks([[0, 0]]), { x: 10, y: 1 }, 1, true).nodes[1]).toMatchObject({ y: 0 });
  });

  it("pulls the new node's handles by a drag after the click", () => {
    const d = penDrag(clicks([[0, 0], [50, 0]]), { x: 60, y: 10 });
    expect(d.nodes[1]).toEqual({ x: 50, y: 0, h1: { x: -10, y: -10 }, h2: { x: 10, y: 10 } });
  });

  it("finishes a closed path filled, an open one unfilled, and discards one node", () => {
    const closed = penFinish(penClick(clicks([[10, 10], [110, 10], [110, 110]]), { x: 10, y: 10 }, 1), "p")!;
    expect(closed).toMatchObject({ type: "path", closed: true, x: 10, y: 10, w: 100, h: 100, fill: { on: true, color: "#D8D8D8" }, stroke: { on: true, color: "#F2A33C", width: 2.5 } });
    expect(penFinish(clicks([[0, 0], [10, 0]]), "p")).toMatchObject({ closed: false, fill: { on: false } });
    expect(penFinish(clicks([[0, 0]]), "p")).toBeNull();
  });

  it("takes a node within reach on an existing path, else puts one into the nearest segment", () => {
    const path: CanvasItem = { id: "p", type: "path", x: 0, y: 0, w: 100, h: 100, closed: false, nodes: [{ x: 0, y: 0, h1: null, h2: null }, { x: 100, y: 0, h1: null, h2: null }] };
    expect(penOnPath(path, { x: 95, y: 3 }, 1)).toEqual({ kind: "node", index: 1 });
    const hit = penOnPath(path, { x: 50, y: 3 }, 1)!;
    expect(hit).toMatchObject({ kind: "insert", index: 1 });
    expect(hit.kind === "insert" && hit.nodes[1]).toEqual({ x: 50, y: 0, h1: null, h2: null });
  });
});
