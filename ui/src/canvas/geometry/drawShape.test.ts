import { describe, expect, it } from "vitest";
import { dragBox, newShape, presetValue, readPreset, shapeFromDrag, stepCount } from "./drawShape";

describe("dragging a shape", () => {
  it.each([
    ["from corner to corner", "rect", [10, 10], [50.4, 30.6], {}, { x: 10, y: 10, w: 40, h: 21 }],
    ["backwards", "rect", [50, 30], [10, 10], {}, { x: 10, y: 10, w: 40, h: 20 }],
    ["square with Shift", "ellipse", [0, 0], [-40, 10], { shift: true }, { x: -40, y: 0, w: 40, h: 40 }],
    ["from the centre with Ctrl", "rect", [100, 100], [130, 110], { centre: true }, { x: 70, y: 90, w: 60, h: 20 }],
    ["at least 4 × 4", "star", [0, 0], [1, 2], {}, { x: 0, y: 0, w: 4, h: 4 }],
    ["a line at least 1 × 1, down to the right", "line", [0, 0], [30, 0], {}, { x: 0, y: 0, w: 30, h: 1, diag: 1, rev: false }],
    ["a line up to the right", "line", [0, 40], [30, 0], {}, { x: 0, y: 0, w: 30, h: 40, diag: -1, rev: false }],
    ["an arrow drawn backwards ends at its box's start", "arrow", [30, 40], [0, 0], {}, { x: 0, y: 0, w: 30, h: 40, diag: 1, rev: true }],
  ] as const)("%s", (_, type, [px, py], [qx, qy], keys, box) => {
    expect(dragBox(type, { x: px, y: py }, { x: qx, y: qy }, keys)).toEqual(box);
  });

  it("places the preset's size on a click only when the preset is on", () => {
    const at = { x: 500, y: 500 };
    expect(shapeFromDrag("rect", at, { x: 501, y: 500 }, 2, readPreset(undefined))).toBeNull();
    expect(shapeFromDrag("rect", at, { x: 501, y: 500 }, 2, readPreset({ on: true }))).toEqual({ x: 300, y: 350, w: 400, h: 300 });
    expect(shapeFromDrag("rect", at, at, 0, readPreset({ on: true, w: 81, h: 30 }))).toEqual({ x: 460, y: 485, w: 81, h: 30 });
    expect(shapeFromDrag("rect", at, { x: 520, y: 530 }, 3, readPreset({ on: true }))).toEqual({ x: 500, y: 500, w: 20, h: 30 });
  });

  it("reads a stored preset within its ranges", () => {
    expect(readPreset({ w: 0, h: 1e9, on: true, lock: true, count: 20 })).toEqual({ w: 1, h: 100000, on: true, lock: true, count: 5 });
  });

  it.each([
    ["120", 100, 120],
    ["+10", 100, 110],
    ["-30", 100, 70],
    ["*2", 100, 200],
    ["/4", 100, 25],
    ["12,5", 100, 12.5],
    ["/0", 100, null],
    ["0", 100, null],
    ["-150", 100, null],
    ["abc", 100, null],
  ])("a preset field reads %j against %i as %s", (typed, current, value) => {
    expect(presetValue(typed, current)).toBe(value);
  });
});

describe("a new shape", () => {
  const box = { x: 0, y: 0, w: 10, h: 10 };

  it("is solid grey without a stroke by default, accent-tinted with a stroke when ghosted", () => {
    expect(newShape("rect", "a", box)).toMatchObject({ rot: 0, radius: 0, fill: { on: true, color: "#D8D8D8", opacity: 1 }, stroke: { on: false } });
    expect(newShape("ellipse", "a", box, "ghost")).toMatchObject({ fill: { on: true, color: "#F2A33C", opacity: 0.18 }, stroke: { on: true, color: "#F2A33C", width: 2 } });
  });

  it("draws lines and arrows always as ghosts without fill, 8 wide, an arrow with its end head", () => {
    const arrow = newShape("arrow", "a", { ...box, diag: -1, rev: true }, "solid");
    expect(arrow).toMatchObject({ fill: { on: false }, stroke: { on: true, width: 8 }, diag: -1, rev: true, arrowStart: false, arrowEnd: true });
  });

  it("takes the count chosen while drawing, moved by the wheel within 3..16", () => {
    expect(newShape("polygon", "a", box, "solid", 7)).toMatchObject({ sides: 7, radius: 0 });
    expect(newShape("star", "a", box, "solid", stepCount(16, 1))).toMatchObject({ rays: 16 });
    expect([stepCount(5, -3), stepCount(3, -1), stepCount(5, 1)]).toEqual([4, 3, 6]);
  });
});
