import { describe, expect, it } from "vitest";
import type { CanvasItem, PathNode } from "../model/types";
import { nodeBounds } from "./bounds";
import { pointAt, segments } from "./nodes";
import { arrowHeads, countOf, shapeNodes, shapeOutline, shapePathData, shapeToPath } from "./shapes";

const shape = (type: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id: "s", type, x: 0, y: 0, w: 100, h: 60, ...extra });

/** Points along every segment of the outline. */
function samples(nodes: PathNode[], closed: boolean, per = 16) {
  return segments(nodes, closed).flatMap((s) => Array.from({ length: per + 1 }, (_, k) => pointAt(s, k / per)));
}

const box = (nodes: PathNode[], closed = true) => {
  const b = nodeBounds(nodes, closed)!;
  return [b.x, b.y, b.w, b.h].map((v) => Math.round(v * 1e6) / 1e6);
};

describe("shapes", () => {
  it("a rectangle is its box's four corners", () => {
    expect(shapeNodes(shape("rect")).map((p) => [p.x, p.y])).toEqual([[0, 0], [100, 0], [100, 60], [0, 60]]);
  });

  it("a rounded rectangle has eight nodes whose arcs keep the radius from the corner centres", () => {
    const nodes = shapeNodes(shape("rect", { radius: 10 }));
    expect(nodes).toHaveLength(8);
    const centres = [[90, 10], [90, 50], [10, 50], [10, 10]];
    for (const p of samples(nodes, true)) {
      const onSide = p.x >= 10 && p.x <= 90 ? p.y === 0 || p.y === 60 : p.y >= 10 && p.y <= 50 ? p.x === 0 || p.x === 100 : false;
      if (onSide) continue;
      const d = Math.min(...centres.map(([cx, cy]) => Math.hypot(p.x - cx!, p.y - cy!)));
      expect(Math.abs(d - 10)).toBeLessThan(0.03);
    }
    expect(box(nodes)).toEqual([0, 0, 100, 60]);
  });

  it("clamps the radius to half the shorter side", () => {
    expect(box(shapeNodes(shape("rect", { radius: 500 })))).toEqual([0, 0, 100, 60]);
    expect(shapeNodes(shape("rect", { radius: 500 }))[0]).toMatchObject({ x: 30, y: 0 });
  });

  it("an ellipse fills its box and stays on the ellipse", () => {
    const nodes = shapeNodes(shape("ellipse"));
    expect(nodes.map((p) => [p.x, p.y])).toEqual([[50, 0], [100, 30], [50, 60], [0, 30]]);
    for (const p of samples(nodes, true)) expect(Math.abs(((p.x - 50) / 50) ** 2 + ((p.y - 30) / 30) ** 2 - 1)).toBeLessThan(1e-3);
    expect(box(nodes)).toEqual([0, 0, 100, 60]);
  });

  it.each([
    ["polygon", { sides: 6 }, 6],
    ["polygon", {}, 5],
    ["polygon", { sides: 40 }, 5],
    ["star", { rays: 5 }, 10],
    ["star", { rays: 3 }, 6],
  ])("a %s of %j has %i points starting at the top, stretched to fill the box", (type, extra, count) => {
    const nodes = shapeNodes(shape(type, extra));
    expect(nodes).toHaveLength(count);
    expect(nodes[0]!.y).toBeCloseTo(0, 9);
    expect(nodes[0]!.x).toBeCloseTo(50, 9);
    expect(box(nodes)).toEqual([0, 0, 100, 60]);
  });

  it("a star's points alternate between the outer and the inner ring", () => {
    const nodes = shapeNodes(shape("star", { w: 100, h: 100, rays: 4 }));
    const r = nodes.map((p) => Math.hypot(p.x - 50, p.y - 50));
    expect(r[1]! / r[0]!).toBeCloseTo(0.45, 6);
    expect(r[2]).toBeCloseTo(r[0]!, 9);
  });

  it("a rounded polygon cuts each corner with two nodes whose handles go two thirds towards it", () => {
    const sharp = shapeNodes(shape("polygon", { sides: 4, w: 100, h: 100 }));
    const round = shapeNodes(shape("polygon", { sides: 4, w: 100, h: 100, radius: 10 }));
    expect(round).toHaveLength(8);
    const corner = sharp[1]!;
    const [a, b] = [round[2]!, round[3]!];
    expect(a.x + (a.h2!.x * 3) / 2).toBeCloseTo(corner.x, 9);
    expect(a.y + (a.h2!.y * 3) / 2).toBeCloseTo(corner.y, 9);
    expect(b.x + (b.h1!.x * 3) / 2).toBeCloseTo(corner.x, 9);
    expect(Math.hypot(a.x - corner.x, a.y - corner.y)).toBeCloseTo(10, 9);
  });

  it.each([
    [{ diag: 1 }, "M0.00 0.00 L100.00 60.00"],
    [{ diag: -1 }, "M0.00 60.00 L100.00 0.00"],
    [{ diag: 1, rev: true }, "M100.00 60.00 L0.00 0.00"],
    [{ diag: -1, rev: true }, "M100.00 0.00 L0.00 60.00"],
  ])("a line %j", (extra, d) => {
    expect(shapePathData(shape("line", extra))).toBe(d);
  });

  it("reads a count of sides or rays as a whole number 3..16, else 5", () => {
    expect([3, 16, 2, 17, 4.5, "6", null].map(countOf)).toEqual([3, 16, 5, 5, 5, 5, 5]);
  });

  it("gives an arrow its heads, 3.4 stroke widths long and at least 9", () => {
    const heads = arrowHeads(shape("arrow", { w: 100, h: 0, stroke: { on: true, color: "#000000", opacity: 1, width: 5 }, arrowStart: true }));
    expect(heads).toHaveLength(2);
    const [end, start] = heads;
    expect(end!.tip).toEqual({ x: 100, y: 0 });
    expect(end!.left.x).toBeCloseTo(83, 9);
    expect(Math.abs(end!.left.y - end!.right.y)).toBeCloseTo(2 * 0.52 * 17, 9);
    expect(start!.tip).toEqual({ x: 0, y: 0 });
    expect(arrowHeads(shape("arrow", { w: 100, h: 0, arrowEnd: false }))).toEqual([]);
    const thin = arrowHeads(shape("arrow", { w: 100, h: 0 }))[0]!;
    expect(100 - thin.left.x).toBeCloseTo(9, 9);
  });

  it("makes the outline of two corners in the coordinates given", () => {
    expect(shapeOutline("rect", 30, 40, 10, 20).map((p) => [p.x, p.y])).toEqual([[10, 20], [30, 20], [30, 40], [10, 40]]);
    expect(shapeOutline("line", 30, 40, 10, 20).map((p) => [p.x, p.y])).toEqual([[30, 40], [10, 20]]);
  });
});

describe("shapeToPath", () => {
  it("keeps the item's place, style, flags and mask links, and records the shape", () => {
    const item = shape("polygon", {
      parentId: "f",
      rot: 15,
      name: "Шестиугольник",
      hidden: true,
      locked: true,
      sides: 6,
      radius: 4,
      fill: { on: true, color: "#D8D8D8", opacity: 1 },
      stroke: { on: false, color: "#F2A33C", opacity: 1, width: 2 },
      opacity: 0.5,
      maskIds: ["m"],
    });
    const path = shapeToPath(item);
    expect(path).toMatchObject({ id: "s", type: "path", parentId: "f", x: 0, y: 0, w: 100, h: 60, rot: 15, name: "Шестиугольник", hidden: true, locked: true, closed: true, opacity: 0.5, maskIds: ["m"] });
    expect(path.fill).toEqual(item.fill);
    expect(path.wasShape).toEqual({ type: "polygon", sides: 6, radius: 4 });
    expect(path.nodes).toEqual(shapeNodes(item));
    expect("sides" in path).toBe(false);
  });

  it("leaves a line open", () => {
    expect(shapeToPath(shape("arrow", { arrowEnd: true }))).toMatchObject({ closed: false, wasShape: { type: "arrow" } });
  });
});
