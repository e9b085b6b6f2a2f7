import { describe, expect, it } from "vitest";
import type { ItemMask } from "../model/types";
import { boxOutline, genfillInForce, isActive, lassoMask, maskColor, maskName, nextMaskTool, normalizeMask, roundedOutline } from "./records";

const tri = [
  { x: 0, y: 0, h1: null, h2: null },
  { x: 10, y: 0, h1: null, h2: null },
  { x: 0, y: 10, h1: null, h2: null },
];

describe("normalizeMask", () => {
  it("writes a stored mask in its own form and keeps what it does not know", () => {
    const out = normalizeMask(
      { kind: "blob", nodes: [{ x: "a", y: 3, h1: { x: 1 }, r: -2 }, { x: 1, y: 1, h1: null, h2: null, r: 4 }], mode: "weird", feather: -3, expand: "2", round: 5, name: "  Небо ", color: "blue", opacity: 100, invert: false, trk: 100, extra: 7 },
      () => "fresh",
    );
    expect(out).toEqual({
      id: "fresh",
      kind: "pen",
      nodes: [{ x: 0, y: 3, h1: { x: 1, y: 0 }, h2: null }, { x: 1, y: 1, h1: null, h2: null, r: 4 }],
      mode: "add",
      feather: 0,
      expand: 0,
      round: 5,
      on: true,
      name: "Небо",
      extra: 7,
    });
  });

  it.each([
    [{ open: true, mode: "sub" }, { mode: "none", open: true }],
    [{ mode: "genfill", on: false, opacity: 40, invert: true, trk: 50, color: "#ABCDEF" }, { mode: "genfill", on: false, opacity: 40, invert: true, trk: 50, color: "#ABCDEF" }],
    [{ name: "   " }, {}],
  ])("%j reads as %j", (stored, fields) => {
    const out = normalizeMask({ id: "m", kind: "rect", nodes: tri, ...stored });
    expect(out).toMatchObject(fields);
    if (!("name" in fields)) expect(out).not.toHaveProperty("name");
  });
});

describe("which masks count", () => {
  const m = (fields: Partial<ItemMask>): ItemMask => ({ ...normalizeMask({ id: "m", kind: "pen", nodes: tri }), ...fields });
  it.each<[string, Partial<ItemMask>, boolean, boolean]>([
    ["an add mask", {}, true, false],
    ["one switched off", { on: false }, false, false],
    ["mode none", { mode: "none" }, false, false],
    ["an open outline", { open: true }, false, false],
    ["two nodes", { nodes: tri.slice(0, 2) }, false, false],
    ["genfill", { mode: "genfill" }, false, true],
    ["genfill switched off", { mode: "genfill", on: false }, false, false],
  ])("%s: active %s, genfill in force %s", (_, fields, active, genfill) => {
    expect([isActive(m(fields)), genfillInForce(m(fields))]).toEqual([active, genfill]);
  });
});

describe("mask outlines and names", () => {
  it("names and colours a mask by its place in the list unless it has its own", () => {
    const plain = normalizeMask({ id: "a" });
    expect([maskName(plain, 0), maskColor(plain, 0), maskColor(plain, 9)]).toEqual(["Маска 1", "#4FC3F7", "#81C784"]);
    expect([maskName({ ...plain, name: "Небо" }, 3), maskColor({ ...plain, color: "#fff" }, 3)]).toEqual(["Небо", "#fff"]);
  });

  it("rounds corners without a radius of their own, except on ellipses", () => {
    const mask = normalizeMask({ id: "a", kind: "rect", nodes: [tri[0], { ...tri[1], r: 2 }, tri[2]], round: 6 });
    expect(roundedOutline(mask).map((n) => n.r)).toEqual([6, 2, 6]);
    expect(roundedOutline({ ...mask, kind: "ellipse" }).map((n) => n.r)).toEqual([undefined, 2, undefined]);
  });

  it("makes the outlines of the box tools from the dragged box", () => {
    expect(boxOutline("rect", { x: 10, y: 20, w: 30, h: 40 }).map((n) => [n.x, n.y])).toEqual([[10, 20], [40, 20], [40, 60], [10, 60]]);
    const hex = boxOutline("polygon", { x: 0, y: 0, w: 100, h: 100 });
    expect(hex).toHaveLength(6);
    expect(hex[0]!.x).toBeCloseTo(50, 9);
    expect(hex[0]!.y).toBeCloseTo(0, 9);
    expect(boxOutline("ellipse", { x: 0, y: 0, w: 20, h: 10 }).map((n) => [n.x, n.y])).toEqual([[10, 0], [20, 5], [10, 10], [0, 5]]);
  });

  it("closes a lasso into an add mask and refuses a trail too short", () => {
    const ring = Array.from({ length: 30 }, (_, i) => ({ x: Math.round(40 * Math.cos((i / 29) * 2 * Math.PI)), y: Math.round(40 * Math.sin((i / 29) * 2 * Math.PI)) }));
    expect(lassoMask(ring, "l")).toMatchObject({ id: "l", kind: "lasso", mode: "add", on: true });
    expect(lassoMask([{ x: 0, y: 0 }, { x: 1, y: 1 }])).toBeNull();
  });

  it("cycles the mask tools, the pen first", () => {
    expect([nextMaskTool(null), nextMaskTool("mask:pen"), nextMaskTool("mask:lasso"), nextMaskTool("select")]).toEqual(["mask:pen", "mask:rect", "mask:pen", "mask:pen"]);
  });
});
