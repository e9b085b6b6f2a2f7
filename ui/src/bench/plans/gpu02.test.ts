import { describe, expect, it } from "vitest";
import { median, readBack, saveBoard, smallCount, withFirstX } from "./gpu02";

describe("save cost plan", () => {
  it("reads a split index back by its parts and the page's own part", () => {
    const index = JSON.stringify({ schemaVersion: 20, split: { kind: "qn-split", v: 1, keys: [], areas: { units: "a-units-1", other: "a-other-2" }, docs: ["d-bench-gpu02-page-abc"] } });
    expect(readBack(index)).toEqual({ bytes: index.length, split: true, parts: 3, boardDoc: true });
    const without = index.replace("d-bench-gpu02-page-abc", "d-other-abc");
    expect(readBack(without).boardDoc).toBe(false);
  });

  it("reads a whole document back by the page id and its hundredth item", () => {
    const whole = JSON.stringify({ units: [{ tabs: [{ id: "bench-gpu02-page", content: JSON.stringify(saveBoard(100)) }] }] });
    expect(readBack(whole)).toMatchObject({ split: false, parts: 0, boardDoc: true });
    const short = JSON.stringify({ units: [{ tabs: [{ id: "bench-gpu02-page", content: JSON.stringify(saveBoard(99)) }] }] });
    expect(readBack(short).boardDoc).toBe(false);
    expect(readBack(null)).toEqual({ bytes: -1, split: false, parts: 0, boardDoc: false });
    expect(readBack("{not json").bytes).toBe(9);
  });

  it("sizes the small page to 0.28 MiB, never under 50 rectangles", () => {
    expect(smallCount(10000, 100)).toBe(Math.round((0.28 * 1048576 - 12000) / 100));
    expect(smallCount(400000, 100)).toBe(50);
  });

  it("moves only the first rectangle and colours the board in the save palette", () => {
    const content = JSON.stringify(saveBoard(3));
    const moved = JSON.parse(withFirstX(content, 2003)) as { items: { x: number; fill: { color: string } }[] };
    expect(moved.items.map((i) => i.x)).toEqual([2003, 140, 0]);
    expect(moved.items.map((i) => i.fill.color)).toEqual(["#E0A24F", "#5FB3A1", "#7A8FD4"]);
  });

  it("takes the upper middle of an even list", () => {
    expect([median([4, 1, 3, 2]), median([2.04, 1]), median([])]).toEqual([3, 2, null]);
  });
});
