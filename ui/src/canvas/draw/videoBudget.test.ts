import { describe, expect, it } from "vitest";
import { noteDecodedSize } from "../../media/viewer/liveBudget";
import { videoPlayers, type BoardVideo } from "./videoBudget";

// The view shows board x 0..1000, y 0..600; its centre is (500, 300).
const VIEW = { x: 0, y: 0, w: 1000, h: 600 };

/** A 320 × 180 card centred on (cx, cy); its file is its weight ("4k", "hd", "8k"). */
const card = (id: string, cx: number, cy: number, file = "hd", more: Partial<BoardVideo> = {}): BoardVideo => ({ id, box: { x: cx - 160, y: cy - 90, w: 320, h: 180 }, file, playing: false, held: false, ...more });
const WEIGHTS: Record<string, number> = { hd: 1, "4k": 4, "8k": 16 };
const weigh = (file: string) => WEIGHTS[file] ?? 1;

/** n cards in rows of 5, 360 × 220 apart, the first at (140, 100): the ladder's board. */
const grid = (n: number, file: string) => Array.from({ length: n }, (_, i) => card(`v${i}`, 140 + (i % 5) * 360, 100 + Math.floor(i / 5) * 220, file));

const sorted = (s: Set<string>) => [...s].sort();

describe("which board videos hold a player", () => {
  it.each([
    { name: "a few 1080p cards in view all keep their players", cards: grid(3, "hd"), max: 16, want: ["v0", "v1", "v2"] },
    { name: "20 1080p cards: the 16 nearest the centre, the far column goes", cards: grid(20, "hd"), max: 16, want: grid(20, "hd").map((c) => c.id).filter((id) => !["v4", "v9", "v14", "v19"].includes(id)) },
    { name: "20 4K cards: the four nearest the centre", cards: grid(20, "4k"), max: 16, want: ["v1", "v11", "v5", "v6"] },
    { name: "a card beyond half a view off screen lets go, the budget left unused", cards: [card("near", 500, 300), card("far", 3000, 300)], max: 16, want: ["near"] },
    { name: "a card just past the screen edge, inside the drawn area, keeps its player", cards: [card("edge", 1300, 300)], max: 16, want: ["edge"] },
    { name: "a playing card far away keeps its player and its weight counts", cards: [...grid(5, "4k"), card("p", 9000, 9000, "4k", { playing: true })], max: 16, want: ["p", "v0", "v1", "v2"] },
    { name: "playing cards keep their players past the budget", cards: [card("a", 500, 300, "4k", { playing: true }), card("b", 600, 300, "4k", { playing: true }), card("c", 400, 300, "4k")], max: 4, want: ["a", "b"] },
    { name: "one card larger than the whole budget is still shown live", cards: [card("big", 500, 300, "8k"), card("hd", 900, 300)], max: 8, want: ["big"] },
    { name: "mixed sizes take the budget nearest first, up to the first that does not fit", cards: [card("hd1", 520, 300), card("k1", 700, 300, "4k"), card("k2", 100, 500, "4k"), card("hd2", 990, 590)], max: 6, want: ["hd1", "k1"] },
    { name: "a held card a little farther keeps its player over a new one", cards: [card("new", 600, 300, "4k"), card("old", 620, 300, "4k", { held: true })], max: 4, want: ["old"] },
    { name: "a held card much farther gives way", cards: [card("new", 600, 300, "4k"), card("old", 900, 300, "4k", { held: true })], max: 4, want: ["new"] },
    { name: "nothing on the board", cards: [], max: 16, want: [] },
  ])("$name", ({ cards, max, want }) => {
    expect(sorted(videoPlayers(cards, VIEW, max, weigh))).toEqual([...want].sort());
  });

  it("counts a file as 4K until its first picture tells its size", () => {
    const cards = grid(20, "/media/unseen-clip.mp4");
    expect(videoPlayers(cards, { x: -2000, y: -2000, w: 6000, h: 6000 }, 16).size).toBe(4);
    noteDecodedSize("/media/unseen-clip.mp4", 1920, 1080);
    expect(videoPlayers(cards, { x: -2000, y: -2000, w: 6000, h: 6000 }, 16).size).toBe(16);
  });
});
