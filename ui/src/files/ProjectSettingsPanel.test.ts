import { describe, expect, it } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { projectRows, withOwnFolder } from "./ProjectSettingsPanel";

describe("a work with a folder of its own pointed elsewhere", () => {
  it("moves its folder and its project's media under the old folder only", () => {
    const base = normalizeDocument({});
    const doc = {
      ...base,
      tasks: [{ id: "t", title: "Ролик", projectId: "p", originalPath: "/old/Ролик" }],
      media: [
        { id: "a", projectId: "p", extPath: "/old/Ролик/Монтаж/a.mp4" },
        { id: "b", projectId: "p", extPath: "/elsewhere/b.mp4" },
        { id: "c", projectId: "q", extPath: "/old/Ролик/c.mp4" },
      ],
    };
    const next = withOwnFolder(doc, doc.tasks[0]!, "/new/Ролик");
    expect(next.tasks[0]!.originalPath).toBe("/new/Ролик");
    expect(next.media.map((r) => r.extPath)).toEqual(["/new/Ролик/Монтаж/a.mp4", "/elsewhere/b.mp4", "/old/Ролик/c.mp4"]);
    expect(projectRows(next, next.tasks[0]!).map((r) => r.id)).toEqual(["a", "b"]);
  });
});
