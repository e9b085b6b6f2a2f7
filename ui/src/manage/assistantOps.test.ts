import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { fakeStore } from "../testing/fakeStore";
import { createAreaOps } from "./areaOps";
import { assistantManageOps } from "./assistantOps";

vi.mock("./projectEdits", async (own) => ({ ...(await own<typeof import("./projectEdits")>()), makeProjectFolders: async () => undefined }));

describe("what the assistant may do in the manage area", () => {
  const setUp = () => {
    const store = fakeStore(normalizeDocument({ schemaVersion: 19, projects: [{ id: "p1", name: "Бренд", color: "#E5484D" }], tasks: [{ id: "t1", title: "Раскадровка" }] }));
    const ops = createAreaOps(store, { toast: vi.fn(), reward: vi.fn(), capacityOf: () => () => 6 });
    return { store, manage: assistantManageOps(store, ops) };
  };

  it("adds a project with a free colour and refuses one without a name", () => {
    const { store, manage } = setUp();
    const id = manage.addProject({ name: "  Ролик  ", parentId: "p1" })!;
    const made = store.getState().data!.projects.find((p) => p.id === id)!;
    expect([made.name, made.parentId, typeof made.color, made.color === "#E5484D"]).toEqual(["Ролик", "p1", "string", false]);
    expect(manage.addProject({ name: " " })).toBeNull();
  });

  it("changes an existing task only", () => {
    const { store, manage } = setUp();
    expect(manage.patchTask("t1", { title: "Раскадровка v2" })).toBe(true);
    expect(store.getState().data!.tasks[0]!.title).toBe("Раскадровка v2");
    expect(manage.patchTask("nope", { title: "x" })).toBe(false);
    const added = manage.addTask({ title: "Озвучка" });
    expect(store.getState().data!.tasks.find((x) => x.id === added)?.title).toBe("Озвучка");
  });
});
