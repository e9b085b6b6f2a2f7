import { describe, expect, it } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { Rec } from "../core/model/types";
import { mediaRowForProject } from "./mediaRowForProject";

// Task "t" of project "p"; rows of project "q" are foreign to it.
function doc(media: Rec[]) {
  return { ...defaultDocument(), projects: [{ id: "p", name: "П" }, { id: "q", name: "Q" }], media };
}
const task: Rec = { id: "t", projectId: "p" };
const foreign: Rec = { id: "m", projectId: "q", ownerId: "q", homeId: "x", name: "a.mp4", hash: "h1", extPath: "/disk/a.mp4", folderId: "f", homeFolderId: "g", at: "2020" };

describe("mediaRowForProject", () => {
  it.each([
    ["the row itself when it is of that project", [{ ...foreign, projectId: "p" }], "m"],
    ["a row of the project with the same hash", [foreign, { id: "h", projectId: "p", hash: "h1", extPath: "/elsewhere.mp4" }], "h"],
    ["else one with the same outside path", [foreign, { id: "e", projectId: "p", hash: "other", extPath: "/disk/a.mp4" }], "e"],
    ["a row without hash or path: same owner and name", [{ ...foreign, hash: null, extPath: null }, { id: "o", projectId: "p", ownerId: "q", name: "a.mp4" }], "o"],
  ])("%s", (_name, media, want) => {
    const got = mediaRowForProject(doc(media as Rec[]), task, "m");
    expect(got).toEqual({ row: expect.objectContaining({ id: want }), fresh: false });
  });

  it("gone rows and rows of other projects do not count; a fresh copy is made for the project", () => {
    const media = [foreign, { id: "gone", projectId: "p", hash: "h1", gone: true }, { id: "r", projectId: "r", hash: "h1" }];
    const got = mediaRowForProject(doc(media), task, "m")!;
    expect(got.fresh).toBe(true);
    expect(got.row).toMatchObject({ projectId: "p", homeId: "t", ownerId: "q", name: "a.mp4", extPath: "/disk/a.mp4", folderId: null, homeFolderId: null });
    expect(got.row.id).not.toBe("m");
    expect(got.row.at).not.toBe("2020");
  });

  it("answers nothing for an unknown media id or an object without a project", () => {
    expect(mediaRowForProject(doc([foreign]), task, "nope")).toBeNull();
    expect(mediaRowForProject(doc([foreign]), {}, "m")).toBeNull();
  });
});
