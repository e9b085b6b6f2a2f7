import { describe, expect, it } from "vitest";
import { layoutGraph, START_CAMERA, zoomAt } from "./treeGraph";

describe("tree graph", () => {
  it("puts a direction with three leaf tasks at the height of the middle one", () => {
    const leaf = (id: string) => ({ id, children: [] });
    const { nodes, links } = layoutGraph([{ id: "dir", children: [leaf("a"), leaf("b"), leaf("c")] }, leaf("lone")]);
    const at = (id: string) => nodes.find((n) => n.id === id)!;
    expect([at("a").y, at("b").y, at("c").y, at("lone").y]).toEqual([0, 52, 104, 156]);
    expect(at("dir")).toMatchObject({ x: 0, y: 52 });
    expect(at("b").x).toBe(230);
    expect(links.find((l) => l.to === "a")!.d).toBe("M168 72 C199 72 199 20 230 20");
  });

  it("zooms by 1.12 a step around the pointer, within 0.25 and 2.5", () => {
    const cam = zoomAt(START_CAMERA, 120, 20, true);
    expect(cam.scale).toBeCloseTo(1.12);
    expect(cam.x).toBeCloseTo(120 - 100 * 1.12);
    expect(cam.y).toBeCloseTo(20);
    let far = START_CAMERA;
    for (let i = 0; i < 40; i += 1) far = zoomAt(far, 0, 0, false);
    expect(far.scale).toBe(0.25);
    for (let i = 0; i < 80; i += 1) far = zoomAt(far, 0, 0, true);
    expect(far.scale).toBe(2.5);
  });
});
