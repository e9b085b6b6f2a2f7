import { describe, expect, it } from "vitest";
import { COMP, compScenes, GOLDEN, goldenCanvasScenes, goldenMontageScenes } from "./golden";

const media = { clipA: "bgold_clipA", clipB: "bgold_clipB" };
type Rec = Record<string, unknown>;
const timelineOf = (s: { doc: { timelines: Rec[] } }) => s.doc.timelines[0]!;
const clipsOf = (s: { doc: { timelines: Rec[] } }) => timelineOf(s).clips as Rec[];

describe("golden montage scenes", () => {
  const scenes = goldenMontageScenes(media);

  it("lists m01 to m09 at 1280 × 720, 25 frames/s, named after their ids", () => {
    expect(scenes.map((s) => s.id)).toEqual([
      "m01-video-color",
      "m02-video-blur",
      "m03-video-chroma",
      "m04-video-under-adjust",
      "m05-shape",
      "m06-text",
      "m07-parent-link",
      "m08-adjust-mask-feather",
      "m09-sausage",
    ]);
    for (const s of scenes) {
      expect(timelineOf(s)).toMatchObject({ id: s.id, name: `golden ${s.id}`, w: GOLDEN.w, h: GOLDEN.h, fps: 25 });
      expect(s.doc.sources).toEqual(expect.arrayContaining([expect.objectContaining({ id: "sA", mediaId: "bgold_clipA", duration: 2, w: 1280, h: 720, hasAudio: false })]));
    }
    expect(scenes.slice(0, 8).every((s) => s.shots.length === 1 && s.shots[0] === 0.48)).toBe(true);
  });

  it("strings the eight pieces into the sausage a second apart, links and ids suffixed", () => {
    const sausage = scenes[8]!;
    expect(sausage.shots.map((t) => Math.round(t * 100))).toEqual([48, 148, 248, 348, 448, 548, 648, 748]);
    const clips = clipsOf(sausage);
    expect(clips.find((c) => c.id === "a_0")).toMatchObject({ at: 0, sourceId: "sA", in: 0, out: 1, muted: true });
    expect(clips.find((c) => c.id === "child_6")).toMatchObject({ at: 6, parentId: "parent_6" });
    expect((timelineOf(sausage).adjust as Rec[]).map((a) => [a.id, a.at])).toEqual([
      ["adj_3", 3],
      ["adj_7", 7],
    ]);
  });

  it("centres each shape on its box: the generator draws in the frame's middle", () => {
    const centre = (c: Rec) => [GOLDEN.w / 2 + Number(c.x), GOLDEN.h / 2 + Number(c.y)];
    const shape = clipsOf(scenes[4]!)[0]!;
    expect(centre(shape)).toEqual([640, 360]);
    expect(shape.gen).toMatchObject({ type: "shape", kind: "ellipse", w: 560, h: 400, stroke: { color: "#151311", width: 6 } });
    const [parent, child] = clipsOf(scenes[6]!);
    expect(centre(parent!)).toEqual([640 + 120, 360 - 40]);
    expect(centre(child!)).toEqual([640 + 60, 360 + 60]);
  });
});

describe("golden canvas scenes", () => {
  const [grid, objects] = goldenCanvasScenes("asset://pic.png");

  it("lays out the effect grid: thirty cells, blur 2 and invert 0 where they belong", () => {
    const items = grid!.doc.items;
    expect(items).toHaveLength(30);
    expect(items.find((i) => i.id === "g_blur_2")).toMatchObject({ x: 440, y: 120, w: 128, h: 96, src: "asset://pic.png" });
    expect(items.find((i) => i.id === "g_invert_0")).toMatchObject({ x: 600, y: 632 });
    expect((items.find((i) => i.id === "g_shadow_1")!.effects as Rec[])[0]).toMatchObject({ id: "cf_shadow_8_8_12", type: "shadow", x: 8, y: 8, blur: 12 });
    expect(grid!.cells.find((c) => c.id === "g_blur_2")).toEqual({ id: "g_blur_2", what: 'blur {"blur":16}', x: 420, y: 100, w: 168, h: 136 });
  });

  it("sets the eight objects in four columns with widened cells", () => {
    expect(objects!.cells.map((c) => [c.id, c.x, c.y])).toEqual([
      ["o_lin", 96, 96],
      ["o_rad", 356, 96],
      ["o_mask", 616, 96],
      ["o_imask", 876, 96],
      ["o_shadow", 96, 316],
      ["o_stroke", 356, 316],
      ["o_text", 616, 316],
      ["o_tshadow", 876, 316],
    ]);
    expect(objects!.cells[0]).toMatchObject({ w: 248, h: 208, what: "линейный градиент" });
  });
});

describe("composition scenes", () => {
  const scenes = compScenes(media);

  it("yields 11 blend modes and 16 others at 640 × 360", () => {
    expect(scenes).toHaveLength(27);
    expect(scenes.filter((s) => s.id.startsWith("c06-blend-"))).toHaveLength(11);
    expect(scenes.some((s) => s.id === "c06-blend-normal")).toBe(false);
    for (const s of scenes) expect(timelineOf(s)).toMatchObject({ id: s.id, name: `comp ${s.id}`, w: COMP.w, h: COMP.h });
  });

  it("makes the cross with the editor's transition and shoots its middle", () => {
    const cross = scenes.find((s) => s.id === "c06-cross")!;
    expect(cross.shots).toEqual([1.48]);
    expect(timelineOf(cross).transitions).toEqual([expect.objectContaining({ aId: "a", bId: "b", type: "cross", dur: 1 })]);
  });

  it("groups the two shapes as G with its tint and feathered mask", () => {
    const group = scenes.find((s) => s.id === "c06-group-fx")!;
    expect(timelineOf(group).groups).toEqual([expect.objectContaining({ id: "G", name: "G", effects: [expect.objectContaining({ type: "tint", amount: 0.8 })] })]);
    expect(clipsOf(group).filter((c) => c.groupId === "G").map((c) => c.id).sort()).toEqual(["e", "r"]);
  });
});
