import { describe, expect, it } from "vitest";
import {
  framePlan,
  framedGroups,
  framesLayout,
  jsonBytes,
  LAYOUT_BYTES,
  pictureLayout,
  pictureOrder,
  splitFrames,
  type ChosenFrame,
  type FramePlan,
} from "./layout";
import type { ReviewVersion } from "../model/session";

const pic = (id: string, w = 100, h = 100, extra: Partial<ReviewVersion> = {}) => ({ id, w, h, ...extra }) as ReviewVersion;

describe("picture sets", () => {
  it("keeps the stored order, drops unknown ids, appends missing ones and leaves out the switched-off", () => {
    expect(pictureOrder(["a", "b", "c", "d"], { order: ["c", "x", "a", "c"], off: ["d"] })).toEqual(["c", "a", "b"]);
    expect(pictureOrder(["a", "b"], null)).toEqual(["a", "b"]);
  });

  it("lays pictures three to a row, fitted and centred, and keeps a place from the works board", () => {
    const layout = pictureLayout([pic("a", 200, 100), pic("b", 100, 200), pic("c"), pic("d")], { pos: { c: [5, 6, 7, 8] }, hot: {} });
    expect(layout.items).toEqual([
      { item_id: "a", x: 0, y: 250, w: 1000, h: 500 },
      { item_id: "b", x: 1290, y: 0, w: 500, h: 1000 },
      { item_id: "c", x: 5, y: 6, w: 7, h: 8 },
      { item_id: "d", x: 0, y: 1040, w: 1000, h: 1000 },
    ]);
  });

  it("sends only the ids once the boxes would pass 64 KiB", () => {
    const many = Array.from({ length: 1500 }, (_, i) => pic(`picture-${i}`));
    const layout = pictureLayout(many);
    expect(layout.items[0]).toEqual({ item_id: "picture-0" });
    expect(jsonBytes(layout)).toBeLessThanOrEqual(LAYOUT_BYTES);
  });
});

const frame = (id: string, kids: ChosenFrame["kids"], box: ChosenFrame["box"] = [100, 100, 400, 300]): ChosenFrame => ({ id, name: `Фрейм ${id}`, box, kids });

describe("frames", () => {
  it("puts the whole picture first, clips to the parent, opens nested frames and drops what is hidden or tiny", () => {
    const plan = framePlan(
      frame("f", [
        { id: "a", box: [50, 50, 100, 100] },
        { id: "hidden", box: [150, 150, 10, 10], visible: false },
        { id: "dot", box: [200, 200, 0.5, 0.5] },
        { id: "n", box: [300, 200, 100, 100], frame: true, kids: [{ id: "b", box: [350, 250, 200, 200] }] },
      ]),
    );
    expect(plan.items).toEqual([
      { item_id: "f~bg", box: [0, 0, 400, 300], parent: null, bare: true },
      { item_id: "a", box: [0, 0, 50, 50], parent: "f" },
      { item_id: "n~bg", box: [200, 100, 100, 100], parent: "f", bare: true },
      { item_id: "b", box: [250, 150, 50, 50], parent: "n" },
    ]);
    expect(framePlan(frame("f", [{ id: "n", box: [100, 100, 10, 10], frame: true, kids: [{ id: "b", box: [100, 100, 5, 5] }] }]), true).items.map((i) => i.item_id)).toEqual(["f~bg", "n"]);
  });

  it("stops 32 levels down", () => {
    let node: ChosenFrame["kids"][number] = { id: "leaf", box: [100, 100, 10, 10] };
    for (let i = 40; i > 0; i--) node = { id: `n${i}`, box: [100, 100, 10, 10], frame: true, kids: [node] };
    const ids = framePlan(frame("f", [node])).items.map((i) => i.item_id);
    expect(ids).toContain("n32~bg");
    expect(ids).not.toContain("n33~bg");
    expect(ids).not.toContain("leaf");
  });

  // A plan whose layout crosses 64 KiB at the step under test.
  const plans = (frames: number, items: number, name = "N"): FramePlan[] =>
    Array.from({ length: frames }, (_, f) => ({
      group_id: `group-${f}`,
      name: name.repeat(80),
      w: 1000,
      h: 1000,
      items: Array.from({ length: items }, (_, i) => ({ item_id: `item-${f}-${i}`, box: [i, i, 10, 10] as [number, number, number, number], parent: `parent-of-${f}-${i}` })),
    }));

  it.each([
    // frames, items per frame, what the layout keeps
    [2, 3, "names"],
    [10, 100, "boxes"],
    [20, 100, "ids"],
    [40, 400, "groups"],
  ])("%i frames of %i items keep their %s", (frames, items, kept) => {
    const { layout, fits } = framesLayout(plans(frames, items));
    expect(fits).toBe(true);
    expect(jsonBytes(layout)).toBeLessThanOrEqual(LAYOUT_BYTES);
    const first = layout.frames[0] as Record<string, unknown>;
    const item = (first.items as Array<Record<string, unknown>> | undefined)?.[0];
    const shape = first.name !== undefined ? "names" : item?.x !== undefined ? "boxes" : item ? "ids" : "groups";
    expect(shape).toBe(kept);
    if (kept === "names") expect(first.name).toBe("N".repeat(80));
  });

  it("counts each frame as its picture and its items, and splits them greedily", () => {
    const sized = (...n: number[]) => n.map((k) => ({ items: Array.from({ length: k }) as FramePlan["items"] }));
    expect(splitFrames(sized(2, 2), 6)).toEqual({ ok: true, n: 6 });
    expect(splitFrames(sized(3, 3, 3), 8)).toEqual({ ok: false, single: false, n: 12, max: 8, parts: 2 });
    expect(splitFrames(sized(1, 9), 8)).toMatchObject({ ok: false, single: true });
    expect(splitFrames(sized(100), null)).toEqual({ ok: true, n: 101 });
  });

  it("sends a framed session's groups as their newest whole picture with that version's items", () => {
    const pictures = [
      pic("old", 10, 10, { fbGroupId: "g", fbFull: true, n: 1, fbVersionId: 7 }),
      pic("full", 10, 10, { fbGroupId: "g", fbFull: true, n: 3, fbVersionId: 9 }),
      pic("item", 10, 10, { fbGroupId: "g", n: 4, fbVersionId: 9, fbItemId: "it-1" }),
      pic("stale", 10, 10, { fbGroupId: "g", n: 2, fbVersionId: 7 }),
      pic("orphan", 10, 10, { fbGroupId: "h", n: 5, fbVersionId: 9 }),
      pic("loose", 10, 10, { n: 6 }),
    ];
    const groups = framedGroups({ board: { pos: {}, hot: { item: [0.1, 0.2, 0.3, 0.4] } } }, pictures);
    expect(groups.map((g) => [g.group_id, g.full.id, g.items.map((i) => [i.version.id, i.box?.map(Math.round)])])).toEqual([
      ["img-loose", "loose", []],
      ["g", "full", [["item", [1000, 2000, 3000, 4000]]]],
    ]);
  });
});
