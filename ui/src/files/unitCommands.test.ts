import { describe, expect, it, vi } from "vitest";

vi.mock("../core/bridge", () => ({ invoke: vi.fn(), listen: async () => () => undefined }));
const { activeUnit, itemKind, unitItems } = await import("./unitCommands");
const { defaultDocument } = await import("../core/model/defaults");

describe("a unit's tab in the root", () => {
  it.each([
    [{ kind: "file", name: "a.MOV" }, "video"],
    [{ kind: "file", name: "b.png" }, "image"],
    [{ kind: "file", name: "c.wav" }, "audio"],
    [{ kind: "file", name: "d.glb" }, "model"],
    [{ kind: "file", name: "e.pdf" }, "file"],
    [{ kind: "gen", name: "x.png" }, "generation"],
    [{ kind: "solid", name: "" }, "solid"],
  ])("%j is a %s", (item, want) => expect(itemKind(item)).toBe(want));

  it("finds the unit only for a unit tab", () => {
    const doc = defaultDocument();
    const unit = { id: "u1", name: "Ролик", items: [{ id: "i1", kind: "file", name: "a.mp4" }] };
    const withTab = (kind: string, objectId: string) => ({
      ...doc,
      units: [unit],
      workspaces: { ...doc.workspaces, docs: { ...doc.workspaces.docs, tabs: [{ id: "t", kind, objectId, pageTabId: null }], activeTabId: "t" } },
    });
    expect(activeUnit(withTab("unit", "u1") as typeof doc)).toBe(unit);
    expect(activeUnit(withTab("task", "u1") as typeof doc)).toBeNull();
    expect(unitItems(unit)).toEqual([{ id: "i1", name: "a.mp4", kind: "video" }]);
  });
});
