import { describe, expect, it } from "vitest";
import { picturePlacement } from "../draw/paint";
import { cropToBox, fillToBox, fillZoom, panFill } from "../board/gesturesShape";
import { num } from "../model/readers";
import type { CanvasItem, PicturePaint } from "../model/types";
import { BUILT_IN_PRESETS, presetGroups } from "./framePresets";
import { FILL_MODES, withFillMode } from "./PictureControls";
import { restoredPicture } from "./placeMedia";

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

describe("panning a picture fill and cutting a picture's box", () => {
  const rect = (fill: Partial<PicturePaint>, w = 240, h = 120): CanvasItem => ({ id: "r", type: "rect", x: 0, y: 0, w, h, fill: paint({ mode: "fill", ...fill }) });
  it.each<[string, Partial<PicturePaint>, number | undefined, number, number, { ox: number; oy: number }]>([
    ["a square picture in a wide box moves up and down by half its excess", {}, 1, 0, 500, { ox: 0, oy: 60 }],
    ["and not sideways, where it has none", {}, 1, -500, 0, { ox: 0, oy: 0 }],
    ["at scale 2 it moves both ways", { scale: 2 }, 1, -500, -500, { ox: -120, oy: -180 }],
    ["without a known ratio only the scale gives room", { scale: 1.5 }, undefined, 500, 500, { ox: 60, oy: 30 }],
  ])("%s", (_n, fill, aspect, dx, dy, want) => {
    const moved = panFill(rect(fill), dx, dy, aspect).fill as PicturePaint;
    expect({ ox: moved.ox, oy: moved.oy }).toEqual(want);
    expect(moved.mode).toBe("crop");
  });

  it("zooming out pulls the offset back within the smaller limits", () => {
    const zoomed = fillZoom(rect({ scale: 2, ox: 100, oy: -170 }), -20, 1).fill as PicturePaint;
    expect(zoomed.scale).toBe(1);
    expect([zoomed.ox, zoomed.oy]).toEqual([0, -60]);
  });

  // A 200 × 100 box showing a 400 × 200 picture placed 100 left and 50 up of it.
  const pic: CanvasItem = { id: "p", type: "img", x: 100, y: 100, w: 200, h: 100, cropW: 400, cropH: 200, cropOx: -100, cropOy: -50 };
  it.each<[string, { x: number; y: number; w: number; h: number }, number, { x: number; y: number; w: number; h: number }]>([
    ["an edge dragged past the picture stops at its edge", { x: -50, y: 100, w: 350, h: 100 }, 0, { x: 0, y: 100, w: 300, h: 100 }],
    ["an edge near the picture's edge takes it", { x: 5, y: 100, w: 295, h: 100 }, 7, { x: 0, y: 100, w: 300, h: 100 }],
    ["an edge farther off stays where it is dragged", { x: 12, y: 100, w: 288, h: 100 }, 7, { x: 12, y: 100, w: 288, h: 100 }],
    ["the box keeps at least 4 units", { x: 200, y: 100, w: 1, h: 100 }, 0, { x: 200, y: 100, w: 4, h: 100 }],
  ])("%s", (_n, box, snap, want) => {
    const cut = cropToBox(pic, box, snap);
    expect({ x: cut.x, y: cut.y, w: cut.w, h: cut.h }).toEqual(want);
    // The picture stays where it was on the board.
    expect([num(cut.x, 0) + num(cut.cropOx, 0), num(cut.y, 0) + num(cut.cropOy, 0), cut.cropW]).toEqual([0, 50, 400]);
  });
});

describe("picture section", () => {
  it("restoring a cut picture gives its natural size about the same centre without a crop", () => {
    const cut: CanvasItem = { id: "p", type: "img", x: 100, y: 100, w: 200, h: 100, cropW: 400, cropH: 200, cropOx: -100, cropOy: -50, pictureFit: "crop", src: "x" };
    const back = restoredPicture(cut, { w: 640, h: 480 });
    expect(back).toEqual({ id: "p", type: "img", x: -120, y: -90, w: 640, h: 480, src: "x" });
  });

  it.each<[string, Partial<PicturePaint>, (typeof FILL_MODES)[number], Partial<PicturePaint>]>([
    ["a tile takes three copies a side", { mode: "fill" }, "tile", { mode: "tile", repeat: 3 }],
    ["and keeps its own count", { mode: "fit", repeat: 5 }, "tile", { mode: "tile", repeat: 5 }],
    ["other modes keep scale and offset", { mode: "tile", scale: 2, ox: 4 }, "crop", { mode: "crop", scale: 2, ox: 4 }],
  ])("%s", (_n, fill, mode, want) => {
    expect(withFillMode(paint(fill), mode)).toMatchObject(want);
  });
});

describe("resizing an item with a picture fill around its picture", () => {
  // A square picture covering a 240 × 120 box: drawn 240 × 240, 60 above and below.
  const rect: CanvasItem = { id: "r", type: "rect", x: 0, y: 0, w: 240, h: 120, fill: paint({ mode: "fill", scale: 1, ox: 0, oy: 0 }) };
  const drawnAt = (i: CanvasItem) => {
    const f = i.fill as PicturePaint;
    const p = picturePlacement(f, num(i.w, 0), num(i.h, 0), 1);
    return { x: num(i.x, 0) + p.x, y: num(i.y, 0) + p.y, w: p.w, h: p.h };
  };
  it.each<[string, { x: number; y: number; w: number; h: number }, number, { x: number; y: number; w: number; h: number; scale: number }]>([
    ["a narrower box zooms the fill so the picture keeps its size", { x: 0, y: 0, w: 120, h: 120 }, 0, { x: 0, y: 0, w: 120, h: 120, scale: 2 }],
    ["a box let out past the picture stops at its edge", { x: 0, y: 0, w: 240, h: 400 }, 0, { x: 0, y: 0, w: 240, h: 180, scale: 1 }],
    ["an edge near the picture's edge takes it", { x: 0, y: -55, w: 240, h: 175 }, 7, { x: 0, y: -60, w: 240, h: 180, scale: 1 }],
    ["the box keeps at least 8 units", { x: 0, y: 0, w: 2, h: 120 }, 0, { x: 0, y: 0, w: 8, h: 120, scale: 2 }],
  ])("%s", (_n, box, snap, want) => {
    const next = fillToBox(rect, box, 1, snap);
    expect({ x: next.x, y: next.y, w: next.w, h: next.h, scale: (next.fill as PicturePaint).scale }).toEqual(want);
    if (want.scale < 6 && want.w >= 120) expect(drawnAt(next)).toEqual({ x: 0, y: -60, w: 240, h: 240 });
  });
});
