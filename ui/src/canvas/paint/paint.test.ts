import { beforeEach, describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { dabCentres, dabInner, fittedSurface, paintedArea } from "./dabs";
import { clearReadable, hasProcessing, keepReadable, rasterAt, readableCount, readableLayer } from "./layers";

describe("dab line", () => {
  it.each([
    ["a click is one dab at each end", { x: 5, y: 5 }, { x: 5, y: 5 }, 10, 2],
    ["steps of a quarter radius, ends included", { x: 0, y: 0 }, { x: 10, y: 0 }, 10, 5],
    ["small brushes step at least 0.6", { x: 0, y: 0 }, { x: 6, y: 0 }, 1, 11],
  ])("%s", (_n, a, b, radius, count) => {
    const dabs = dabCentres(a, b, radius);
    expect(dabs).toHaveLength(count);
    expect(dabs[0]).toEqual(a);
    expect(dabs.at(-1)).toEqual(b);
  });

  it.each([
    [10, 1, 9.99],
    [10, 0, 0],
    [10, 0.5, 5],
  ])("radius %s hardness %s fades from %s", (r, h, inner) => {
    expect(dabInner(r, h)).toBeCloseTo(inner);
  });
});

describe("painted area and surfaces", () => {
  it("grows by radius + 2 around the points and keeps the previous area", () => {
    const a = paintedArea(null, [{ x: 100, y: 100 }], 10);
    expect(a).toEqual({ x: 88, y: 88, w: 24, h: 24 });
    expect(paintedArea(a, [{ x: 100, y: 100 }, { x: 150, y: 90 }], 10)).toEqual({ x: 88, y: 78, w: 74, h: 34 });
  });

  it("keeps a side within 8000 pixels at 2 a unit", () => {
    expect(paintedArea(null, [{ x: 0, y: 0 }, { x: 10000, y: 10 }], 5).w).toBe(4000);
  });

  it.each([
    [1000, 500, { w: 1000, h: 500 }],
    [16384, 4096, { w: 8192, h: 2048 }],
    [3000, 9000, { w: 2731, h: 8192 }],
  ])("a %s × %s layer is read at %o", (w, h, out) => {
    expect(fittedSurface(w, h)).toEqual(out);
  });
});

describe("raster layers", () => {
  const pic = (extra: Partial<CanvasItem> = {}): CanvasItem => ({ id: "p", type: "img", x: 0, y: 0, w: 100, h: 100, src: "local-media://a.png", flip: 1, rot: 0, ...extra });

  it.each([
    ["a plain picture", {}, false],
    ["masks do not count", { masks: [] }, false],
    ["turned", { rot: 15 }, true],
    ["mirrored", { flip: -1 }, true],
    ["half opaque", { opacity: 0.5 }, true],
    ["blended", { blend: "multiply" }, true],
    ["rounded", { radius: 8 }, true],
    ["cropped", { cropW: 120, cropH: 100 }, true],
    ["colour corrected", { adjust: { exposure: 1 } }, true],
  ])("%s: processing %s", (_n, extra, out) => {
    expect(hasProcessing(pic(extra as Partial<CanvasItem>))).toBe(out);
  });

  it("finds the top-most raster layer, and none under a text or a locked picture", () => {
    const items: CanvasItem[] = [pic(), { id: "q", type: "paint", x: 50, y: 50, w: 100, h: 100, src: "local-media://b.png" }, { id: "t", type: "text", x: 0, y: 0, w: 40, h: 20, text: "x" }];
    expect(rasterAt(items, { x: 60, y: 60 })?.id).toBe("q");
    expect(rasterAt(items, { x: 10, y: 10 })).toBeNull();
    expect(rasterAt([pic({ locked: true })], { x: 10, y: 10 })).toBeNull();
    expect(rasterAt([pic({ src: "" })], { x: 10, y: 10 })).toBeNull();
  });

  beforeEach(clearReadable);
  it("keeps six readable layers, dropping the oldest first", () => {
    const px = (n: number) => ({ width: n, height: n }) as unknown as ImageBitmap;
    for (let i = 0; i < 6; i++) keepReadable(`s${i}`, px(i));
    readableLayer("s0");
    keepReadable("s6", px(6));
    expect(readableCount()).toBe(6);
    expect(readableLayer("s1")).toBeNull();
    expect(readableLayer("s0")).not.toBeNull();
  });
});
