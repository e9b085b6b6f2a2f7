import { afterEach, describe, expect, it } from "vitest";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { commitLate } from "./aiEffects";

const pic = (effects: NonNullable<CanvasItem["effects"]>): CanvasItem => ({ id: "p", type: "img", x: 0, y: 0, w: 10, h: 10, src: "local-media://own.png", effects });
const opened: { close(): void }[] = [];
const board = (items: CanvasItem[]) => {
  const state = createBoardState({ pageId: "pg", content: JSON.stringify({ v: 2, items }), save: () => undefined, store: null });
  opened.push(state);
  return state;
};
afterEach(() => {
  for (const s of opened.splice(0)) s.close();
});

describe("a late result of a picture model", () => {
  it("is written into its effect as an undo step of its own", async () => {
    const b = board([pic([{ id: "e", type: "bgremove", on: true, src: "", model: "" }])]);
    expect(await commitLate(b, "p", "e", { src: "local-media://cut.png", w: 4, h: 4, model: "birefnet-general" })).toBe(true);
    expect(b.doc().items[0]!.effects![0]).toMatchObject({ src: "local-media://cut.png", model: "birefnet-general" });
    b.undo();
    expect(b.doc().items[0]!.effects![0]!.src).toBe("");
  });

  it.each([
    ["the item was deleted", (b: ReturnType<typeof board>) => b.commit({ ...b.doc(), items: [] })],
    ["the effect was removed", (b: ReturnType<typeof board>) => b.commit({ ...b.doc(), items: [pic([])] })],
  ])("changes nothing when %s", async (_, change) => {
    const b = board([pic([{ id: "e", type: "bgremove", on: true, src: "" }])]);
    change(b);
    const before = JSON.stringify(b.doc());
    expect(await commitLate(b, "p", "e", { src: "local-media://cut.png" })).toBe(false);
    expect(JSON.stringify(b.doc())).toBe(before);
  });

  it("waits for a gesture under way and is not merged into it", async () => {
    const b = board([pic([{ id: "e", type: "bgremove", on: true, src: "" }]), { id: "r", type: "rect", x: 0, y: 0, w: 5, h: 5 }]);
    b.beginGesture();
    b.commit({ ...b.doc(), items: b.doc().items.map((i) => (i.id === "r" ? { ...i, x: 40 } : i)) });
    const late = commitLate(b, "p", "e", { src: "local-media://cut.png" });
    expect(b.doc().items[0]!.effects![0]!.src).toBe("");
    b.endGesture();
    expect(await late).toBe(true);
    expect(b.doc().items[0]!.effects![0]!.src).toBe("local-media://cut.png");
    // Two steps: undoing the result keeps the move.
    b.undo();
    expect(b.doc().items[0]!.effects![0]!.src).toBe("");
    expect(b.doc().items[1]!.x).toBe(40);
  });
});
