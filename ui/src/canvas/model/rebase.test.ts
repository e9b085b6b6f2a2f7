import { describe, expect, it } from "vitest";
import { rebaseBoard } from "./rebase";
import type { CanvasDoc, CanvasItem } from "./types";

const r = (id: string, x = 0): CanvasItem => ({ id, type: "rect", x, y: 0, w: 10, h: 10 });
const doc = (items: CanvasItem[], extra: Partial<CanvasDoc> = {}): CanvasDoc => ({ v: 2, items, ...extra });
const shown = (d: CanvasDoc) => d.items.map((i) => (i.x ? `${i.id}@${i.x}` : i.id)).join(" ");

describe("rebaseBoard", () => {
  const base = doc([r("a"), r("b"), r("c")]);
  it.each<[string, CanvasItem[], CanvasItem[], string]>([
    ["each side moved another item", [r("a", 5), r("b"), r("c")], [r("a"), r("b"), r("c", 7)], "a@5 b c@7"],
    ["both moved one item: this board's move wins", [r("a", 5), r("b"), r("c")], [r("a", 9), r("b"), r("c")], "a@5 b c"],
    ["this board deleted an item the other moved", [r("a"), r("c")], [r("a"), r("b", 3), r("c")], "a c"],
    ["the other deleted an item this board left alone", [r("a", 5), r("b"), r("c")], [r("a"), r("c")], "a@5 c"],
    ["the other deleted an item this board moved since", [r("a"), r("b", 4), r("c")], [r("a"), r("c")], "a b@4 c"],
    ["both added items", [r("a"), r("n"), r("b"), r("c")], [r("a"), r("b"), r("c"), r("t")], "a n b c t"],
    ["this board added one first, below everything", [r("n"), r("a"), r("b"), r("c")], [r("a"), r("t"), r("b"), r("c")], "n a t b c"],
    ["this board brought an item to the front while the other added one", [r("b"), r("c"), r("a")], [r("a"), r("t"), r("b"), r("c")], "b c a t"],
    ["the other reordered and this board moved an item", [r("a", 5), r("b"), r("c")], [r("c"), r("b"), r("a")], "c b a@5"],
  ])("%s", (_name, ours, theirs, expected) => {
    expect(shown(rebaseBoard(base, doc(ours), doc(theirs)))).toBe(expected);
  });

  it("takes the board's own fields the same way: changed here wins, else the other's", () => {
    const ours = doc(base.items, { bg: "#111111", dots: true });
    const theirs = doc(base.items, { guides: [{ id: "g", axis: "x", v: 40 }], dots: false, extra: 1 });
    const out = rebaseBoard(doc(base.items, { dots: false }), { ...ours }, theirs);
    expect(out).toMatchObject({ bg: "#111111", dots: true, extra: 1, guides: [{ id: "g" }] });
    const cleared = rebaseBoard(doc(base.items, { bg: "#222222" }), doc(base.items), doc(base.items, { bg: "#222222" }));
    expect("bg" in cleared).toBe(false);
  });
});
