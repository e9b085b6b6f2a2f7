import { describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../model/defaults";
import type { Rec } from "../model/types";
import {
  applyHeal,
  applyUnitHeal,
  healMedia,
  healReviews,
  healUnit,
  joinRel,
  mediaRef,
  relGuess,
  relTo,
} from "./mediaHeal";

// A stand-in for `paths_exist` over a fixed set of files, counting its calls.
function disk(files: string[]) {
  const present = new Set(files);
  return vi.fn(async (paths: string[]) => paths.map((p) => present.has(p)));
}

describe("path helpers", () => {
  it.each([
    ["E:\\New\\Logo", "e:\\new\\logo\\media\\a.png", "media/a.png"],
    ["E:\\New\\Logo\\", "E:\\New\\Logo/media/a.png", "media/a.png"],
    ["E:\\New\\Logo", "E:\\New\\Logos\\a.png", null],
    ["E:\\New\\Logo", "E:\\New\\Logo\\", null],
    ["/home/u/Logo", "/home/u/Logo/media/a.png", "media/a.png"],
    ["/home/u/Logo", "/home/u/logo/media/a.png", null],
    ["", "/a/b", null],
  ])("relTo(%s, %s) = %s", (root, path, rel) => {
    expect(relTo(root, path)).toBe(rel);
  });

  it.each([
    ["E:\\New\\Logo\\", "media/a.png", "E:\\New\\Logo\\media\\a.png"],
    ["/Volumes/Disk/Logo/", "media\\a.png", "/Volumes/Disk/Logo/media/a.png"],
  ])("joinRel(%s, %s)", (root, rel, out) => {
    expect(joinRel(root, rel)).toBe(out);
  });

  it("records a file under the root by its relative path, any other by its path", () => {
    expect(mediaRef("/w/Logo", "/w/Logo/src/a.png")).toEqual({ path: null, rel: "src/a.png" });
    expect(mediaRef("/w/Logo", "/elsewhere/a.png")).toEqual({ path: "/elsewhere/a.png", rel: null });
    expect(mediaRef("/w/Logo", null)).toEqual({ path: null, rel: null });
  });

  it.each([
    ["D:\\Work\\Logo\\src\\a.png", "E:\\Projects\\Logo", "src/a.png"],
    ["D:\\Logo\\Old\\LOGO\\media\\a.png", "E:\\New\\logo", "media/a.png"],
    ["/old/Logo/x/Logo/media/a.png", "/new/Logo", "media/a.png"],
    ["/old/logo/media/a.png", "/new/Logo", null],
    ["D:\\Work\\Logo", "E:\\Projects\\Logo", null],
    ["D:\\Work\\Other\\a.png", "E:\\Projects\\Logo", null],
  ])("relGuess(%s, %s) = %s", (path, root, rel) => {
    expect(relGuess(path, root)).toBe(rel);
  });
});

describe("healMedia", () => {
  const gone = (id: string, extPath: string, extra: Rec = {}): Rec => ({ id, extPath, homeId: "u1", ...extra });

  it.each([
    {
      name: "Windows root",
      row: gone("m1", "D:\\Old\\Logo\\media\\a.png", { gone: true, goneAt: "x", copyErr: "missing" }),
      root: "E:\\New\\Logo",
      files: ["E:\\New\\Logo\\media\\a.png"],
      want: { id: "m1", extPath: "E:\\New\\Logo\\media\\a.png", homeId: "u1" },
    },
    {
      name: "POSIX root written with /",
      row: gone("m1", "C:\\Users\\me\\Logo\\media\\a.png", { copyErr: "size" }),
      root: "/Volumes/Disk/Logo",
      files: ["/Volumes/Disk/Logo/media/a.png"],
      want: { id: "m1", extPath: "/Volumes/Disk/Logo/media/a.png", homeId: "u1", copyErr: "size" },
    },
  ])("a moved row takes the path under the new root ($name)", async ({ row, root, files, want }) => {
    const exists = disk(files);
    const out = await healMedia([row], [], root, "u1", exists);
    expect(out.media).toEqual([want]);
    expect(out.healed).toEqual(["m1"]);
    expect(exists).toHaveBeenCalledTimes(1);
  });

  it("keeps a path that still exists even when the guess exists too", async () => {
    const row = gone("m1", "/old/Logo/a.png");
    const out = await healMedia([row], [], "/new/Logo", "u1", disk(["/old/Logo/a.png", "/new/Logo/a.png"]));
    expect(out.media[0]).toBe(row);
    expect(out.patch).toEqual({});
  });

  it("prefers the unit row's path, and touches no row of another owner", async () => {
    const mine = gone("m1", "/old/Logo/a.png");
    const theirs = { id: "m2", extPath: "/old/Logo/b.png", homeId: "other" };
    const out = await healMedia([mine, theirs], [{ id: "m1", extPath: "/kept/a.png" }], "/new/Logo", "u1",
      disk(["/kept/a.png", "/new/Logo/a.png", "/new/Logo/b.png"]));
    expect(out.patch).toEqual({ m1: "/kept/a.png" });
    expect(out.media[1]).toBe(theirs);
  });

  it("keeps Logo and logo apart under a POSIX root", async () => {
    const exists = disk(["/new/Logo/a.png"]);
    const out = await healMedia([gone("m1", "/old/logo/a.png")], [], "/new/Logo", "u1", exists);
    expect(out.patch).toEqual({});
    expect(exists).not.toHaveBeenCalled();
  });

  it("asks nothing without candidates and changes nothing when the question fails", async () => {
    const none = disk([]);
    await healMedia([gone("m1", "/x/a.png")], [], "/new/Logo", "u1", none);
    expect(none).not.toHaveBeenCalled();
    const failing = vi.fn(async () => {
      throw new Error("no");
    });
    const row = gone("m1", "/old/Logo/a.png");
    const out = await healMedia([row], [], "/new/Logo", "u1", failing);
    expect(out.media[0]).toBe(row);
  });
});

describe("healReviews and healUnit", () => {
  const session = (unitId: string, srcs: string[]): Rec => ({ id: `s-${unitId}`, unitId, versions: srcs.map((src) => ({ src })) });

  it("repairs absolute sources of the unit's sessions only, never relative ones", async () => {
    const exists = disk(["/new/Logo/r/v1.mp4", "/new/Logo/r/v2.mp4"]);
    const mine = session("u1", ["/old/Logo/r/v1.mp4", "Logo/r/v2.mp4"]);
    const theirs = session("u2", ["/old/Logo/r/v2.mp4"]);
    const { patch } = await healReviews([mine, theirs], "/new/Logo", "u1", exists);
    expect(patch).toEqual({ "/old/Logo/r/v1.mp4": "/new/Logo/r/v1.mp4" });
    const out = (await import("./mediaHeal")).applyReviewHeal([mine, theirs], patch, "u1");
    expect(out[0]!.versions).toEqual([{ src: "/new/Logo/r/v1.mp4" }, { src: "Logo/r/v2.mp4" }]);
    expect(out[1]).toBe(theirs);
  });

  it("heals media and reviews of a unit with one question each, and applies both", async () => {
    const exists = disk(["D:\\New\\Logo\\m\\a.png", "D:\\New\\Logo\\r\\v.mp4"]);
    const doc = { ...defaultDocument(), media: [{ id: "m1", extPath: "C:\\Old\\Logo\\m\\a.png", homeId: "u1" }] };
    const heal = await healUnit(doc, { reviews: [session("u1", ["C:\\Old\\Logo\\r\\v.mp4"])] }, "D:\\New\\Logo", "u1", exists);
    expect(exists).toHaveBeenCalledTimes(2);
    expect(heal.media).toEqual({ m1: "D:\\New\\Logo\\m\\a.png" });
    expect(heal.reviews).toEqual({ "C:\\Old\\Logo\\r\\v.mp4": "D:\\New\\Logo\\r\\v.mp4" });
    expect(applyUnitHeal(doc, heal, "u1").media[0]!.extPath).toBe("D:\\New\\Logo\\m\\a.png");
    expect(applyUnitHeal(doc, { media: {}, reviews: {} }, "u1")).toBe(doc);
    expect(applyHeal(doc.media, {})).toEqual(doc.media);
  });
});
