import { describe, expect, it } from "vitest";
import { normalizeSession, type ReviewSession } from "../model/session";
import { boardForExchange, hotFromFrames, mergeReceivedBoard } from "./exchange";
import { frameGroups, worksOf } from "./groups";
import { boardTiles, fitView, isClick, moveItem, moveTile, resetGrid, tileBounds, zoomBoard } from "./tiles";
import { workTabs } from "./workTabs";

const session = (raw: Record<string, unknown>): ReviewSession => normalizeSession({ mode: "static", ...raw })!;
const pic = (id: string, extra: Record<string, unknown> = {}) => ({ id, kind: "image", src: `${id}.png`, w: 1000, h: 500, ...extra });

// A frame sent from the canvas in exchange version 7: its whole picture, its background and two parts.
const framed = (extra: Record<string, unknown> = {}) =>
  session({
    versions: [
      pic("full", { fbVersionId: 7, fbGroupId: "F", fbFull: true, fbItemId: "F", name: "v1 · Афиша" }),
      pic("bg", { fbVersionId: 7, fbGroupId: "F", fbItemId: "F~bg" }),
      pic("a", { fbVersionId: 7, fbGroupId: "F", fbItemId: "logo" }),
      pic("b", { fbVersionId: 7, fbGroupId: "F", fbItemId: "title" }),
    ],
    board: { hot: { bg: [0, 0, 1, 1], a: [0.1, 0.1, 0.2, 0.2], b: [0.5, 0.5, 0.4, 0.3] } },
    ...extra,
  });

describe("tiles", () => {
  it("lay out three a row, 1000 units each with a gap of 40, fitted by aspect", () => {
    const s = session({ versions: [pic("1"), pic("2", { w: 500, h: 1000 }), pic("3", { w: 0, h: 0 }), pic("4")] });
    expect(boardTiles(s).map((t) => [t.key, t.x, t.y, t.w, t.h])).toEqual([
      ["1", 0, 250, 1000, 500],
      ["2", 1290, 0, 500, 1000],
      ["3", 2080, 0, 1000, 1000],
      ["4", 0, 1290, 1000, 500],
    ]);
    expect(boardTiles(s, { "3": { w: 200, h: 100 } })[2]).toMatchObject({ y: 250, h: 500 });
    expect(tileBounds([])).toEqual({ x: 0, y: 0, w: 1000, h: 1000 });
  });

  it("a press released less than 4 px away is a click, from 4 px on a drag", () => {
    expect([isClick(3, 0), isClick(0, -3), isClick(2, 2), isClick(4, 0), isClick(3, 3)]).toEqual([true, true, true, false, false]);
  });

  it("moving the second of three tiles left of the first reorders the versions by rows, framed sessions keep their order", () => {
    const s = session({ versions: [pic("1"), pic("2"), pic("3"), { id: "vid", kind: "video", src: "x.mp4" }] });
    const moved = moveTile(s, boardTiles(s), "2", -1500, 0);
    expect(moved.versions.map((v) => v.id)).toEqual(["2", "1", "3", "vid"]);
    expect(moved.board!.pos).toEqual({ "1": [0, 250, 1000, 500], "2": [-460, 250, 1000, 500], "3": [2080, 250, 1000, 500] });
    const f = framed({ fbFrameMode: { F: "items" } });
    const kept = moveTile(f, boardTiles(f), "b", -3000, 0);
    expect(kept.versions.map((v) => v.id)).toEqual(f.versions.map((v) => v.id));
    expect(kept.board!.pos.b).toBeDefined();
  });

  it.each([
    ["moved right past the other, in its row", 1100, 200, ["2", "1"]],
    ["lowered within the row's band of 520 units", 0, 200, ["1", "2"]],
    ["lowered into the next band", 0, 300, ["2", "1"]],
  ])("a tile %s", (_, dx, dy, order) => {
    const s = session({ versions: [pic("1"), pic("2")] });
    expect(moveTile(s, boardTiles(s), "1", dx, dy).versions.map((v) => v.id)).toEqual(order);
  });

  it("a part dragged beyond its frame stops at the edge; the grid forgets places, not parts' boxes", () => {
    const f = framed();
    const tile = boardTiles(f)[0]!;
    expect(tile).toMatchObject({ key: "g:v7:F", composed: true });
    expect(tile.hot.map((v) => v.id)).toEqual(["bg", "a", "b"]);
    const right = moveItem(f, tile, "b", 5000, -5000);
    expect(right.board!.hot.b).toEqual([0.6, 0, 0.4, 0.3]);
    expect(moveItem(f, tile, "a", -5000, 50).board!.hot.a).toEqual([0, 0.2, 0.2, 0.2]);
    const placed = moveTile(right, boardTiles(right), tile.key, 10, 10);
    expect(resetGrid(placed).board).toEqual({ pos: {}, hot: right.board!.hot });
  });
});

describe("frame groups", () => {
  it("show a frame with a background whole, else in parts; the stored mode wins; backgrounds are no works", () => {
    expect(frameGroups(framed()).map((g) => [g.key, g.mode, g.list.map((v) => v.id)])).toEqual([["v7:F", "full", ["full"]]]);
    expect(worksOf(framed({ fbFrameMode: { F: "items" } })).map((v) => v.id)).toEqual(["a", "b"]);
    const noBg = session({ versions: [pic("full", { fbVersionId: 7, fbGroupId: "G", fbFull: true }), pic("a", { fbVersionId: 7, fbGroupId: "G", fbItemId: "x" })] });
    expect(frameGroups(noBg)[0]!.mode).toBe("items");
    const onlyBg = session({ versions: [pic("bg", { fbVersionId: 7, fbGroupId: "G", fbItemId: "G~bg" })] });
    expect(worksOf(onlyBg).map((v) => v.id)).toEqual(["bg"]);
  });

  it("names the works: the whole frame, its background, its parts by number", () => {
    expect(workTabs(framed()).map((t) => t.label)).toEqual(["Весь фрейм", "Фон", "1", "2"]);
    const plain = session({ versions: [pic("1", { name: "v3 · обложка" }), pic("2")] });
    expect(workTabs(plain).map((t) => t.label)).toEqual(["обложка", "Работа 2"]);
  });
});

describe("the board view", () => {
  it("fits all tiles with a margin of 40 within 0.02–4 and zooms about the pointer within 0.02–8", () => {
    const v = fitView({ x: 0, y: 0, w: 2000, h: 1000 }, { w: 1080, h: 1000 });
    expect(v).toEqual({ z: 0.5, x: 40, y: 250 });
    expect(fitView({ x: 0, y: 0, w: 10, h: 10 }, { w: 1000, h: 1000 }).z).toBe(4);
    expect(fitView({ x: 0, y: 0, w: 1e7, h: 1e7 }, { w: 1000, h: 1000 }).z).toBe(0.02);
    let z = v;
    for (let i = 0; i < 60; i += 1) z = zoomBoard(z, 1.15, { x: 100, y: 100 });
    expect(z.z).toBe(8);
    expect(zoomBoard({ z: 1, x: 0, y: 0 }, 2, { x: 100, y: 50 })).toEqual({ z: 2, x: -100, y: -50 });
  });
});

describe("the board in the exchange", () => {
  it("goes out by item ids and whole frames' group keys, and fills only what the other side lacks", () => {
    const mine = session({
      versions: [pic("p1", { fbVersionId: 3, fbItemId: "i-a" }), pic("p2", { fbVersionId: 3 })],
      board: { pos: { p1: [10, 20, 100, 50], p2: [0, 0, 1, 1], "g:v3:F": [5, 5, 10, 10] }, hot: { p1: [0.1, 0.2, 0.3, 0.4] } },
    });
    const out = boardForExchange(mine);
    expect(out).toEqual({ pos: { "i:i-a": [10, 20, 100, 50], "i:p2": [0, 0, 1, 1], "g:v3:F": [5, 5, 10, 10] }, hot: { "i:i-a": [0.1, 0.2, 0.3, 0.4] } });

    const theirs = session({ versions: [pic("x1", { fbVersionId: 3, fbItemId: "i-a" }), pic("x2", { fbVersionId: 3, fbItemId: "p2" })], board: { pos: { x2: [7, 7, 7, 7] } } });
    const merged = mergeReceivedBoard(theirs, out, 3);
    expect(merged.board!.pos).toEqual({ x2: [7, 7, 7, 7], x1: [10, 20, 100, 50], "g:v3:F": [5, 5, 10, 10] });
    expect(merged.board!.hot).toEqual({ x1: [0.1, 0.2, 0.3, 0.4] });
    expect(mergeReceivedBoard(theirs, { pos: { "i:i-a": "bad", "i:none": [1, 1, 1, 1] } }).board!.pos).toEqual({ x2: [7, 7, 7, 7] });
  });

  it("takes the parts' boxes of a frames layout as fractions of the frame", () => {
    const s = framed({ board: undefined });
    const got = hotFromFrames(s, { frames: [{ group_id: "F", w: 2000, h: 1000, items: [{ item_id: "logo", x: 200, y: 100, w: 400, h: 200 }, { item_id: "title", x: 2500, y: 0, w: 10, h: 10 }] }] }, 7);
    expect(got.board!.hot).toEqual({ a: [0.1, 0.1, 0.2, 0.2], b: [1, 0, 0.005, 0.01] });
  });
});
