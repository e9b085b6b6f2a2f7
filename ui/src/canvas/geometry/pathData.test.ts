import { describe, expect, it } from "vitest";
import type { PathNode } from "../model/types";
import { pathData } from "./pathData";

const c = (x: number, y: number, r?: number): PathNode => ({ x, y, h1: null, h2: null, ...(r ? { r } : {}) });
const b = (x: number, y: number, h1: [number, number] | null, h2: [number, number] | null): PathNode => ({
  x,
  y,
  h1: h1 && { x: h1[0], y: h1[1] },
  h2: h2 && { x: h2[0], y: h2[1] },
});

describe("pathData", () => {
  it.each<[string, PathNode[], boolean, string]>([
    ["no nodes", [], false, ""],
    ["one node", [c(1, 2)], true, "M1.00 2.00"],
    ["two corners", [c(0, 0), c(10, 0)], false, "M0.00 0.00 L10.00 0.00"],
    ["two corners flagged closed stay open", [c(0, 0), c(10, 0)], true, "M0.00 0.00 L10.00 0.00"],
    ["a curve from both handles", [b(0, 0, null, [5, -5]), b(10, 0, [-5, -5], null)], false, "M0.00 0.00 C5.00 -5.00 5.00 -5.00 10.00 0.00"],
    ["a curve from one handle", [b(0, 0, null, [5, -5]), c(10, 0)], false, "M0.00 0.00 C5.00 -5.00 10.00 0.00 10.00 0.00"],
    ["a closed triangle of corners", [c(0, 0), c(10, 0), c(10, 10)], true, "M0.00 0.00 L10.00 0.00 L10.00 10.00 L0.00 0.00 Z"],
    ["a closed curve ends with its closing curve and Z", [b(0, 0, [0, 5], null), c(10, 0), c(10, 10)], true, "M0.00 0.00 L10.00 0.00 L10.00 10.00 C10.00 10.00 0.00 5.00 0.00 0.00 Z"],
    ["an open path never rounds its ends", [c(0, 0, 5), c(10, 0), c(10, 10, 5)], false, "M0.00 0.00 L10.00 0.00 L10.00 10.00"],
    ["a radius above half a side is cut to half that side", [c(0, 0), c(20, 0, 50), c(20, 40)], false, "M0.00 0.00 L10.00 0.00 Q20.00 0.00 20.00 10.00 L20.00 40.00"],
    ["a corner beside a handle facing it stays sharp", [c(0, 0), c(20, 0, 5), b(20, 40, [0, -10], null)], false, "M0.00 0.00 L20.00 0.00 C20.00 0.00 20.00 30.00 20.00 40.00"],
    ["a corner with handles of its own stays sharp", [c(0, 0), { ...b(20, 0, [-5, 0], [5, 0]), r: 5 }, c(40, 0)], false, "M0.00 0.00 C0.00 0.00 15.00 0.00 20.00 0.00 C25.00 0.00 40.00 0.00 40.00 0.00"],
    ["a closed path keeps Z when only a later corner is rounded", [c(0, 0), c(20, 0, 5), c(20, 20)], true, "M0.00 0.00 L15.00 0.00 Q20.00 0.00 20.00 5.00 L20.00 20.00 L0.00 0.00 Z"],
    ["no negative zero", [c(-0.001, 0.004), c(1, 1)], false, "M0.00 0.00 L1.00 1.00"],
  ])("%s", (_, nodes, closed, expected) => {
    expect(pathData(nodes, closed)).toBe(expected);
  });

  it("rounds three corners of a closed triangle with quadratics and no Z when the first is rounded", () => {
    const d = pathData([c(0, 0, 10), c(100, 0, 10), c(0, 100, 10)], true);
    expect(d).toBe("M10.00 0.00 L90.00 0.00 Q100.00 0.00 92.93 7.07 L7.07 92.93 Q0.00 100.00 0.00 90.00 L0.00 10.00 Q0.00 0.00 10.00 0.00");
  });

  it("does not round a corner whose neighbour lies on it", () => {
    expect(pathData([c(0, 0), c(10, 0, 5), c(10, 0.005)], false)).toBe("M0.00 0.00 L10.00 0.00 L10.00 0.01");
  });
});
