// The wave's page filter: its displacement maps against the encoder's geq
// moves, and the filter that reads them. The map pictures are kept as
// rasters here, as the test page has no 2D drawing.
import { describe, expect, it, vi } from "vitest";
import type { Raster } from "./raster";

const drawn = new Map<string, Raster>();
vi.mock("./raster", async (original) => ({
  ...(await original<typeof import("./raster")>()),
  rasterCanvas: (r: Raster) => r as unknown as HTMLCanvasElement,
  canvasUrl: (c: unknown) => {
    const url = `data:image/png;base64,map${drawn.size}`;
    drawn.set(url, c as Raster);
    return url;
  },
}));

const { svgFiltersOf, waveMaps } = await import("./pageFilters");

const geqMove = (h: number, length: number, speed: number, p: number, t: number) => h * Math.sin((p * 2 * Math.PI) / length + 2 * Math.PI * speed * t);

describe("the wave's page filter", () => {
  it.each([
    [0, { rows: false, cols: true }],
    [1, { rows: true, cols: false }],
    [2, { rows: true, cols: true }],
  ])("direction %i moves along the encoder's axes by its geq amounts", (dir, want) => {
    const fx = { type: "wave", height: 8, length: 30, speed: 0.5, dir };
    const m = waveMaps(fx, 40, 20, 0.3)!;
    expect({ rows: !!m.rows, cols: !!m.cols }).toEqual(want);
    // The filter moves by scale · (value − 0.5).
    const check = (values: Float32Array) => values.forEach((v, p) => expect(m.scale * (v - 0.5)).toBeCloseTo(geqMove(8, 30, 0.5, p, 0.3), 6));
    if (m.rows) expect(m.rows.length).toBe(20), check(m.rows);
    if (m.cols) expect(m.cols.length).toBe(40), check(m.cols);
  });

  it("reads the maps' red and green at the viewer's scale, adding the two pictures for both directions, and keeps the picture's alpha", () => {
    drawn.clear();
    const [filter] = svgFiltersOf({ id: "c", effects: [{ type: "wave", height: 8, dir: 2 }] }, { k: 0.5, w: 40, h: 20, t: 0 });
    const prims = [...filter!.children];
    const d = prims.find((p) => p.tagName === "feDisplacementMap")!;
    expect([d.getAttribute("scale"), d.getAttribute("xChannelSelector"), d.getAttribute("yChannelSelector"), d.getAttribute("in2")]).toEqual(["8", "R", "G", "wm"]);
    const images = prims.filter((p) => p.tagName === "feImage");
    expect(images.map((p) => [p.getAttribute("width"), p.getAttribute("height")])).toEqual([["20", "10"], ["20", "10"]]);
    const [rows, cols] = images.map((p) => drawn.get(p.getAttribute("href")!)!);
    expect([rows!.w, rows!.h, cols!.w, cols!.h]).toEqual([1, 20, 40, 1]);
    // Each picture leaves the other channel at 0, so that their sum holds both moves.
    expect([rows!.data[1], cols!.data[0]]).toEqual([0, 0]);
    expect(prims.at(-1)!.getAttribute("operator")).toBe("in");
    expect(prims.at(-1)!.getAttribute("in2")).toBe("SourceGraphic");
  });

  it("keeps the other channel at the middle for one direction, and is left out below half a pixel", () => {
    drawn.clear();
    const [filter] = svgFiltersOf({ id: "c", effects: [{ type: "wave", dir: 1 }] }, { k: 1, w: 10, h: 10 });
    const map = drawn.get(filter!.querySelector("feImage")!.getAttribute("href")!)!;
    expect(map.data[1]).toBe(128);
    expect(svgFiltersOf({ id: "c", effects: [{ type: "wave", height: 0.2 }] }, { k: 1, w: 10, h: 10 })).toEqual([]);
  });
});
