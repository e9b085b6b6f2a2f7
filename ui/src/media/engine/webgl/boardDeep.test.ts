import { describe, expect, it } from "vitest";
import { placeTile, scissorOf, tileRequest, tilesOf } from "./boardDeep";

describe("a part's clip in the float target", () => {
  const req = { box: { x: 100, y: 50, w: 200, h: 100 }, w: 400, h: 200 };
  it.each<[string, { x: number; y: number; w: number; h: number } | null, [number, number, number, number] | null]>([
    ["none", null, null],
    // The GL counts rows from the bottom: a clip at the box's top lies at the target's top rows.
    ["the top left quarter", { x: 100, y: 50, w: 100, h: 50 }, [0, 100, 200, 100]],
    ["the bottom right quarter", { x: 200, y: 100, w: 100, h: 50 }, [200, 0, 200, 100]],
    ["a frame larger than the box", { x: 0, y: 0, w: 1000, h: 1000 }, [0, 0, 400, 200]],
  ])("%s", (_what, clip, want) => {
    expect(scissorOf(clip, req)).toEqual(want);
  });

  it("leaves nothing to draw for a frame outside the box", () => {
    const cut = scissorOf({ x: 400, y: 50, w: 10, h: 10 }, req)!;
    expect(cut[2] * cut[3]).toBe(0);
  });
});

describe("a large output in tiles", () => {
  const W = 5;
  const H = 3;
  /** Every channel of every pixel its own number, rows bottom up as the GL reads them. */
  const whole = Float32Array.from({ length: W * H * 4 }, (_, i) => i);
  /** What reading the tile back from the whole target would give: its rows, bottom up. */
  const readTile = (t: { x: number; y: number; w: number; h: number }) => {
    const out = new Float32Array(t.w * t.h * 4);
    for (let r = 0; r < t.h; r++) out.set(whole.subarray(((H - t.y - t.h + r) * W + t.x) * 4, ((H - t.y - t.h + r) * W + t.x + t.w) * 4), r * t.w * 4);
    return out;
  };

  it("covers the output once with tiles of at most the side, and puts their rows back in place", () => {
    const tiles = tilesOf(W, H, 2);
    expect(tiles.map((t) => [t.x, t.y, t.w, t.h])).toEqual([[0, 0, 2, 2], [2, 0, 2, 2], [4, 0, 1, 2], [0, 2, 2, 1], [2, 2, 2, 1], [4, 2, 1, 1]]);
    const back = new Float32Array(whole.length).fill(-1);
    for (const t of tiles) placeTile(back, W, H, t, readTile(t));
    expect(back).toEqual(whole);
  });

  it("cuts a frame's clip in each tile where it falls in the whole output", () => {
    const req = { parts: [], box: { x: 100, y: 50, w: 200, h: 100 }, w: 400, h: 200, depth: 16 as const };
    const clip = { x: 130, y: 60, w: 150, h: 70 };
    const [x0, b0, cw, ch] = scissorOf(clip, req)!;
    for (const t of tilesOf(400, 200, 128)) {
      const cut = scissorOf(clip, tileRequest(req, t))!;
      // In the whole output's rows from the bottom, the tile's cut is the whole cut within the tile.
      const tb = 200 - t.y - t.h;
      const want = [Math.max(x0, t.x), Math.max(b0, tb), Math.min(x0 + cw, t.x + t.w), Math.min(b0 + ch, tb + t.h)];
      const got = [cut[0] + t.x, cut[1] + tb, cut[0] + t.x + cut[2], cut[1] + tb + cut[3]];
      if (want[2]! <= want[0]! || want[3]! <= want[1]!) expect(cut[2] * cut[3]).toBe(0);
      else expect(got).toEqual(want);
    }
  });
});
