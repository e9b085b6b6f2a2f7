import { describe, expect, it } from "vitest";
import { picturePlacement } from "../draw/paint";
import type { PicturePaint } from "../model/types";
import { BUILT_IN_PRESETS, presetGroups } from "./framePresets";

const paint = (extra: Partial<PicturePaint>): PicturePaint => ({ type: "picture", src: "x", ...extra });

describe("picture fill placement", () => {
  it.each([
    ["fill, square in a wide box", { mode: "fill" }, 1000, 500, 1, { x: 0, y: -250, w: 1000, h: 1000 }],
    ["fill, wide picture in a tall box", { mode: "fill" }, 200, 400, 2, { x: -300, y: 0, w: 800, h: 400 }],
    ["fill at scale 2 with an offset", { mode: "fill", scale: 2, ox: 10, oy: -5 }, 100, 100, 1, { x: -40, y: -55, w: 200, h: 200 }],
    ["crop, tall picture in a wide box", { mode: "crop", oy: 20 }, 400, 200, 0.5, { x: 0, y: -300 + 20, w: 400, h: 800 }],
    ["fit, square in a wide box", { mode: "fit" }, 1000, 500, 1, { x: 250, y: 0, w: 500, h: 500 }],
    ["fit, wide picture in a tall box ignores scale", { mode: "fit", scale: 3 }, 200, 400, 2, { x: 0, y: 150, w: 200, h: 100 }],
    ["without a known ratio the box is covered", { mode: "fill" }, 300, 100, undefined, { x: 0, y: 0, w: 300, h: 100 }],
  ])("%s", (_n, p, w, h, aspect, box) => {
    expect(picturePlacement(paint(p as Partial<PicturePaint>), w, h, aspect)).toMatchObject(box);
  });

  it.each([
    ["three repeats of a square", { mode: "tile", repeat: 3 }, 300, 300, 1, { w: 100, h: 100 }],
    ["a wide picture keeps its ratio", { mode: "tile" }, 300, 300, 2, { w: 200, h: 100 }],
    ["copies are never below 8", { mode: "tile", repeat: 500 }, 300, 300, 1, { w: 8, h: 8 }],
  ])("tile: %s", (_n, p, w, h, aspect, tile) => {
    expect(picturePlacement(paint(p as Partial<PicturePaint>), w, h, aspect).tile).toEqual(tile);
  });
});

describe("frame presets", () => {
  it("offers the fourteen built-in sizes in three groups", () => {
    expect(BUILT_IN_PRESETS).toHaveLength(14);
    expect(presetGroups([], [], "p1").map((g) => [g.name, g.presets.length])).toEqual([["Соцсети", 4], ["Видео", 7], ["Печать и экран", 3]]);
  });

  it("shows user presets of this project or of none, in listed then named groups", () => {
    const custom = [
      { id: "a", name: "  Баннер ", w: 728.4, h: 90, group: "", projectId: null },
      { id: "b", name: "Чужой", w: 100, h: 100, group: "Чужие", projectId: "p2" },
      { id: "c", name: "Обложка", w: 1600, h: 900, group: "Ютуб", projectId: "p1" },
      { id: "d", name: "Сломанный", w: 0, h: 10, group: "Ютуб", projectId: null },
    ];
    const groups = presetGroups(custom, ["Пустая", "Ютуб"], "p1");
    expect(groups.map((g) => g.name)).toEqual(["Соцсети", "Видео", "Печать и экран", "Ютуб", "Свои"]);
    expect(groups[4]!.presets[0]).toMatchObject({ name: "Баннер", w: 728, h: 90 });
    expect(groups.flatMap((g) => g.presets).some((p) => p.id === "b" || p.id === "d")).toBe(false);
  });
});
