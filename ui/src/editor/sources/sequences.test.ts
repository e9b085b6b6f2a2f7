import { describe, expect, it } from "vitest";
import { firstFramePath, groupSequences } from "./sequences";

describe("sequence grouping", () => {
  it.each([
    [["/a/shot_003.png", "/a/shot_001.png", "/a/shot_002.png"], [{ name: "shot", paths: ["/a/shot_001.png", "/a/shot_002.png", "/a/shot_003.png"] }], []],
    [["img1.png", "img01.png", "img02.png"], [{ name: "img", paths: ["img01.png", "img02.png"] }], ["img1.png"]],
    [["f_009.png", "f_010.png", "f_100.png", "f_1000.png"], [{ name: "f", paths: ["f_009.png", "f_010.png", "f_100.png"] }], ["f_1000.png"]],
    [["001.jpg", "002.jpg", "a.mp4", "x1.png", "x1.jpg"], [{ name: "Секвенция", paths: ["001.jpg", "002.jpg"] }], ["a.mp4", "x1.png", "x1.jpg"]],
    [["c:\\s\\take-1.EXR", "c:\\s\\take-2.exr", "clip1.mov", "clip2.mov"], [{ name: "take", paths: ["c:\\s\\take-1.EXR", "c:\\s\\take-2.exr"] }], ["clip1.mov", "clip2.mov"]],
  ])("groups %j", (paths, groups, singles) => {
    expect(groupSequences(paths)).toEqual({ groups, singles });
  });
});

describe("a sequence's first frame", () => {
  it.each([
    [{ dir: "/d", pattern: "shot_%03d.png", start: 1 }, "/d/shot_001.png"],
    [{ dir: "/d/", pattern: "f%d.exr", start: 12 }, "/d/f12.exr"],
    [{ dir: "c:\\s\\", pattern: "100%%_%05d.tif", start: 7 }, "c:\\s\\100%_00007.tif"],
    [{ dir: "", pattern: "a%4d.png", start: 3 }, "a3.png"],
    [{ dir: "/d", pattern: "plain.png", start: 0 }, null],
  ])("of %j is %s", (seq, path) => {
    expect(firstFramePath(seq)).toBe(path);
  });
});
