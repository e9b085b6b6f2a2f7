import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { cullIndex, drawnTopLevel } from "./cull";

const rects = (n: number): CanvasItem[] => Array.from({ length: n }, (_, i) => ({ id: `r${i}`, type: "rect", x: (i % 20) * 50, y: Math.floor(i / 20) * 50, w: 40, h: 40 }));
const far: CanvasItem = { id: "far", type: "rect", x: 50000, y: 50000, w: 40, h: 40 };
const visible = { x: 0, y: 0, w: 1000, h: 800 };

describe("culling", () => {
  it("a board of 299 items draws every one, the far one too", () => {
    const items = [...rects(298), far];
    expect(drawnTopLevel(cullIndex(items), visible, [])).toBeNull();
  });

  it("from 300 items a far one is left out until the view comes near it", () => {
    const items = [...rects(299), far];
    const drawn = drawnTopLevel(cullIndex(items), visible, [])!;
    expect(drawn.has("far")).toBe(false);
    expect(drawn.has("r0")).toBe(true);
    // Within half a view's width of the visible area it is drawn already.
    expect(drawnTopLevel(cullIndex(items), { x: 49000, y: 49500, w: 1000, h: 800 }, [])!.has("far")).toBe(true);
    expect(drawnTopLevel(cullIndex(items), { x: 48000, y: 49500, w: 1000, h: 800 }, [])!.has("far")).toBe(false);
  });

  it("a selected far item is still drawn, and so is the group around a selected child", () => {
    const group: CanvasItem = { id: "g", type: "group", x: 0, y: 0 };
    const child: CanvasItem = { ...far, id: "c", parentId: "g" };
    const items = [...rects(299), far, group, child];
    expect(drawnTopLevel(cullIndex(items), visible, ["far"])!.has("far")).toBe(true);
    const drawn = drawnTopLevel(cullIndex(items), visible, ["c"])!;
    expect(drawn.has("g")).toBe(true);
    expect(drawn.has("c")).toBe(false);
  });

  it("nodes, adjustment layers, masked items and items without a known place are always drawn", () => {
    const extra: CanvasItem[] = [
      { ...far, id: "node", type: "gen" },
      { ...far, id: "adj", type: "adjust" },
      { ...far, id: "masked", maskIds: ["m"] },
      { id: "nowhere", type: "rect" },
    ];
    const drawn = drawnTopLevel(cullIndex([...rects(300), ...extra]), visible, [])!;
    for (const id of ["node", "adj", "masked", "nowhere"]) expect(drawn.has(id)).toBe(true);
  });

  it("a group is placed by the union of its children", () => {
    const items: CanvasItem[] = [...rects(300), { id: "g", type: "group", x: 0, y: 0 }, { ...far, id: "a", parentId: "g" }, { ...far, id: "b", x: 700, y: 700, parentId: "g" }];
    expect(cullIndex(items).bounds.get("g")).toEqual({ x: 700, y: 700, w: 49340, h: 49340 });
    expect(drawnTopLevel(cullIndex(items), visible, [])!.has("g")).toBe(true);
  });
});
