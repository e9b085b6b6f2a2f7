import { describe, expect, it } from "vitest";
import { autoScrollStep, clampZoom, dragLaneHeight, fitSpan, grabPart, laneHeight, minZoom, nextSlideLay, slideCovers, slideDue, slideFresh, slideLay, slideShift, SLIDE_BOX, SLIDE_ORIGIN_STEP, SLIDE_ZOOM_MARGIN, stripTiles, thumbStep, tickStep, timelineLength, type SlideLay } from "./geometry";

describe("timeline zoom and length", () => {
  it("without clips zooms down to 4 px/s and spans at least 20 s", () => {
    expect(minZoom(0, 1200)).toBe(4);
    expect(clampZoom(0.1, 0, 1200)).toBe(4);
    expect(timelineLength(0, 600, 1000)).toBe(20);
    // Long content lets the zoom fall below 4 so it fits in half the view.
    expect(minZoom(1000, 1200)).toBeCloseTo(0.6);
    expect(clampZoom(5000, 10, 1200)).toBe(600);
  });

  it.each([
    [600, 0.2],
    [100, 1],
    [30, 5],
    [4, 30],
    [0.01, 1800],
  ])("at %s px/s ticks every %s s", (zoom, step) => expect(tickStep(zoom)).toBe(step));

  it("fit keeps the span's start 3 % in and stays within the zoom range", () => {
    const f = fitSpan(10, 20, 1000, 4);
    expect(f.zoom).toBeCloseTo(94);
    expect(f.scroll).toBeCloseTo(10 * 94 - 30);
    expect(fitSpan(0, 0.0001, 1000, 4).zoom).toBe(600);
  });
});

describe("thumbnail strips", () => {
  it("centres each tile, rounds to a power-of-two step and stops 0.05 s before the end", () => {
    // 80 px tiles at 100 px/s: 0.8 s per tile, so the step is 1 s.
    expect(thumbStep(80, 100)).toBe(1);
    expect(thumbStep(80, 600)).toBe(0.25);
    const tiles = stripTiles(250, 80, 100, (dt) => 2 + dt, 4);
    expect(tiles.map((t) => t.x)).toEqual([0, 80, 160, 240]);
    expect(tiles.map((t) => t.t)).toEqual([2, 3, 3.95, 3.95]);
  });
});

describe("edge zones and lanes", () => {
  it.each([
    [20, 2, "body"],
    [21, 2, "body"],
    [22, 2, "left"],
    [22, 20, "right"],
    [100, 50, "body"],
  ] as const)("a %s px item grabbed at %s is taken by its %s", (w, x, part) => expect(grabPart(x, w)).toBe(part));

  it("raises a stored height of 10 to 14 and keeps drags within 19..400", () => {
    expect(laneHeight({ kind: "video", h: 10 })).toBe(14);
    expect(laneHeight({ kind: "audio", h: null })).toBe(23);
    expect(laneHeight({ kind: "video", h: null })).toBe(46);
    expect([5, 19, 200, 900].map(dragLaneHeight)).toEqual([19, 19, 200, 400]);
  });

  it.each([
    [500, 1000, 0],
    [23, 1000, -2.35],
    [-100, 1000, -45.4],
    [1000, 1000, 10.4],
    [5000, 1000, 60],
  ])("the pointer at %s of %s scrolls by %s px", (x, w, step) => expect(autoScrollStep(x, w)).toBeCloseTo(step));
});

describe("the band the sliding layers are drawn for", () => {
  const W = 1000;
  // Where time t shows in the view when the layer laid out for `lay` is moved and scaled.
  const shownAt = (lay: SlideLay, zoom: number, scrollX: number, t: number) => {
    const { k, x } = slideShift(lay, zoom, scrollX);
    return x + k * (t * lay.zoom - lay.origin);
  };

  it.each([
    ["a scroll step", 100, 5000, 100, 5120],
    ["a scroll step back past the band's edge", 100, 5000, 100, 4100],
    ["a zoom in", 100, 5000, 118, 6000],
    ["a zoom out", 100, 5000, 100 / 1.18, 4000],
    ["at the start", 100, 0, 130, 0],
  ])("the transform puts every time where the view has it: %s", (_name, z0, s0, z1, s1) => {
    const lay = slideLay(z0, s0, W);
    for (const t of [0, 10, 47.3, 55, 61.2]) expect(shownAt(lay, z1, s1, t)).toBeCloseTo(t * z1 - s1, 6);
  });

  it("keeps the band while it covers the view at a readable scale; past its edge it grows at its own zoom, keeping what it drew in place", () => {
    const lay = slideLay(100, 5000, W);
    expect(nextSlideLay(lay, 100, 5400, W, false)).toBe(lay);
    expect(nextSlideLay(lay, 100 * 1.18 ** 3, 5000 * 1.18 ** 3, W, false)).toBe(lay);
    // Past the band's right edge, and zoomed out past its ends: the same zoom, the same origin, the view covered.
    for (const [zoom, scroll] of [[100, 7200], [100 / 1.18 ** 5, 5000 / 1.18 ** 5]] as const) {
      const grown = nextSlideLay(lay, zoom, scroll, W, false);
      expect(grown).not.toBe(lay);
      expect([grown.zoom, grown.origin]).toEqual([lay.zoom, lay.origin]);
      expect(slideCovers(grown, zoom, scroll, W)).toBe(true);
    }
    // Scaled past what reads: laid out at the view's zoom.
    expect(nextSlideLay(lay, 100 * 1.18 ** 9, 5000 * 1.18 ** 9, W, false).zoom).toBeCloseTo(100 * 1.18 ** 9);
    expect(nextSlideLay(lay, 100 / 1.18 ** 9, 5000 / 1.18 ** 9, W, false).zoom).toBeCloseTo(100 / 1.18 ** 9);
    // Close to the edge, or to the scale's limit, the next layout is due between steps, before a step needs it.
    expect(slideDue(lay, 100, 5400, W)).toBe(null);
    expect(slideDue(lay, 100, 5700, W)).toBe("band");
    expect(slideDue(lay, 100, 4300, W)).toBe("band");
    expect(slideDue(slideLay(100, 0, W), 100, 0, W)).toBe(null);
    expect(slideDue(lay, 100 * 1.18 ** 5, 5000 * 1.18 ** 5, W)).toBe("zoom");
    expect(nextSlideLay(lay, 100, 5700, W, false, "band")).toEqual({ ...slideLay(100, 5700, W), origin: lay.origin });
    expect(nextSlideLay(lay, 118, 5900, W, false, "zoom")).toEqual(slideLay(118, 5900, W, SLIDE_ZOOM_MARGIN));
  });

  it("moves the origin only in large steps, so a far view keeps its pixels small", () => {
    expect(slideLay(100, 5000, W).origin).toBe(0);
    const far = slideLay(600, 3e7, W);
    expect(far.origin).toBeGreaterThan(0);
    expect(far.x0 - far.origin).toBeGreaterThanOrEqual(0);
    expect(far.x1 - far.origin).toBeLessThanOrEqual(SLIDE_BOX);
    // A band grown at its own zoom stays within the layer's box, or is laid out at the view's zoom.
    const lay = slideLay(100, 5000, W);
    for (const k of [1 / 2, 1 / 3.9]) {
      const next = nextSlideLay(lay, 100 * k, 5000 * k, 8000, false);
      expect(next.x1 - next.origin).toBeLessThanOrEqual(SLIDE_BOX);
      expect(slideCovers(next, 100 * k, 5000 * k, 8000)).toBe(true);
    }
    // A view too wide for a view width to each side gets a narrower band, still within the box.
    for (const x of [0, 3000, 123457, 9e6]) {
      const wide = slideLay(100, x, 7000);
      expect(wide.x1 - wide.origin).toBeLessThanOrEqual(SLIDE_BOX);
      expect(slideCovers(wide, 100, x, 7000)).toBe(true);
    }
  });

  it("once the view settles it gets a band of its own, unless the one drawn is as good", () => {
    const lay = slideLay(100, 5000, W);
    expect(nextSlideLay(lay, 100, 5100, W, true)).toBe(lay);
    const moved = nextSlideLay(lay, 100, 5800, W, true);
    // Grown at the same zoom, it keeps its origin while the band fits the box from it, so what it drew stays.
    expect(moved).toEqual({ ...slideLay(100, 5800, W), origin: lay.origin });
    // Far away, the origin moves as far as it can the way the view went.
    const right = nextSlideLay(lay, 100, 40000, W, true);
    expect(right.x0 - right.origin).toBeLessThan(SLIDE_ORIGIN_STEP);
    const left = nextSlideLay(right, 100, 30000, W, true);
    expect(left.origin).toBeLessThan(left.x0);
    expect(SLIDE_BOX - (left.x1 - left.origin)).toBeLessThan(SLIDE_ORIGIN_STEP);
    // At another zoom every item is drawn anew: at first a band little wider than the view, grown after.
    const zoomed = nextSlideLay(lay, 118, 5900, W, true);
    expect(zoomed.zoom).toBe(118);
    expect(slideCovers(zoomed, 118, 5900, W)).toBe(true);
    expect(zoomed.x1 - zoomed.x0).toBeLessThan(2 * W);
    expect(slideDue(zoomed, 118, 5900, W)).toBe("band");
    const grown = nextSlideLay(zoomed, 118, 5900, W, false, "band");
    expect(grown.origin).toBe(zoomed.origin);
    expect(slideFresh(grown, 118, 5900, W)).toBe(true);
  });
});
