// @vitest-environment jsdom
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { CanvasItem } from "../model/types";
import { canvasSendContent, canvasSourceKey, chosenFrames, type SendShotDeps } from "./reviewSend";

const items: CanvasItem[] = [
  { id: "f", type: "frame", x: 100, y: 50, w: 400, h: 300, name: "Экран" },
  { id: "r", type: "rect", x: 120, y: 60, w: 50, h: 40, parentId: "f" },
  { id: "off", type: "rect", x: 130, y: 70, w: 10, h: 10, parentId: "f", hidden: true },
  { id: "n", type: "frame", x: 300, y: 200, w: 100, h: 100, parentId: "f" },
  { id: "nk", type: "ellipse", x: 310, y: 210, w: 20, h: 20, parentId: "n" },
  { id: "out", type: "rect", x: 480, y: 330, w: 100, h: 100, parentId: "f" },
  { id: "loose", type: "rect", x: 0, y: 0, w: 10, h: 10 },
];

function fakeDeps(sizeOf: (scale: number, type: string) => number) {
  const shots: Array<{ roots: string[]; kids: boolean; box: unknown; scale: number; type: string }> = [];
  const deps: SendShotDeps = {
    shoot: vi.fn(async (roots: readonly CanvasItem[], all: readonly CanvasItem[], box: unknown, scale: number, type: string) => {
      shots.push({ roots: roots.map((r) => r.id), kids: all.some((i) => i.parentId === roots[0]!.id), box, scale, type });
      return new Blob([new Uint8Array(sizeOf(scale, type))]);
    }),
    stage: vi.fn(async (name: string) => `/stage/${name}`),
  };
  return { deps, shots };
}

const limits = (image_bytes: number | null) => ({ video_bytes: null, video_bytes_high: null, image_bytes, images_max: null });

describe("frames sent to the online review", () => {
  // The review area loads with the first render; loading it once here keeps the cases' own time short.
  beforeAll(() => import("../../review"), 60_000);

  it("the source key sorts the frame ids", () => {
    expect(canvasSourceKey(["b2", "a1", "c"])).toBe("canvas:a1+b2+c");
  });

  it("plans only frames, each with its box and its items' tree", () => {
    const [f, ...rest] = chosenFrames(items, ["loose", "f", "gone"]);
    expect(rest).toEqual([]);
    expect(f).toMatchObject({ id: "f", name: "Экран", box: [100, 50, 400, 300] });
    expect(f!.kids.map((k) => [k.id, k.visible, k.frame])).toEqual([
      ["r", true, false],
      ["off", false, false],
      ["n", true, true],
      ["out", true, false],
    ]);
    expect(f!.kids[2]!.kids!.map((k) => k.id)).toEqual(["nk"]);
  });

  it("shoots the whole frame, its bare background, each visible element clipped to its parent, and a nested frame's background apart", async () => {
    const { deps, shots } = fakeDeps(() => 10);
    const progress = vi.fn();
    const part = await canvasSendContent(() => items, ["f"], deps).render(limits(null), progress);
    expect(part.files.map((f) => [f.item_id, f.role, f.group_id])).toEqual([
      ["f", "frame_full", "f"],
      ["f~bg", "image", "f"],
      ["r", "image", "f"],
      ["n~bg", "image", "f"],
      ["nk", "image", "f"],
      ["out", "image", "f"],
    ]);
    expect(part.files[0]!.path).toBe("/stage/f.png");
    expect(shots.map((s) => [s.roots.join(), s.kids])).toEqual([
      ["f", true],
      ["f", false],
      ["r", false],
      ["n", false],
      ["nk", false],
      ["out", false],
    ]);
    // The element that leaves the frame is shot only where the frame shows it.
    expect(shots[5]!.box).toEqual({ x: 480, y: 330, w: 20, h: 20 });
    expect(progress.mock.calls).toEqual([1, 2, 3, 4, 5, 6].map((i) => [i, 6]));
    const frames = (part.layout as { frames: Array<{ group_id: string; w: number; items: Array<{ item_id: string; x: number }> }> }).frames;
    expect(frames[0]).toMatchObject({ group_id: "f", w: 400 });
    expect(frames[0]!.items.map((i) => i.item_id)).toEqual(["f~bg", "r", "n~bg", "nk", "out"]);
  });

  it("walks down the scale ladder until a shot fits the per-picture limit, and fails beyond its last step", async () => {
    // PNG is too large at any scale; JPEG fits from the second step on.
    const { deps, shots } = fakeDeps((scale, type) => (type === "png" ? 1000 : scale > 1.5 ? 600 : 100));
    const part = await canvasSendContent(() => items.filter((i) => i.id === "f"), ["f"], deps).render(limits(500), () => undefined);
    expect(part.files.map((f) => f.path)).toEqual(["/stage/f.jpg", "/stage/f~bg.jpg"]);
    expect(shots.slice(0, 3).map((s) => [s.type, s.scale])).toEqual([
      ["png", 2],
      ["jpeg", 2],
      ["jpeg", 1.5],
    ]);
    const never = fakeDeps(() => 1000);
    await expect(canvasSendContent(() => items, ["f"], never.deps).render(limits(500), () => undefined)).rejects.toMatchObject({ code: "too_large" });
  });
});
