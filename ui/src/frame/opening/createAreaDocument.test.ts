import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import { createAreaDocument, withOriginal } from "./createAreaDocument";

const base = () => ({
  ...normalizeDocument({}),
  projects: [{ id: "p", name: "Клип", parentId: null }],
  tasks: [{ id: "t", title: "Монтаж ролика", projectId: "p", tabs: [{ id: "e", type: "edit", name: "Монтаж 1", content: "{}" }] }],
});

describe("creating a document from an area", () => {
  it("adds a canvas page to a task that had none and opens it", async () => {
    const next = (await createAreaDocument(base(), "canvas", "p", { kind: "task", id: "t" }, { name: "Холст" }))!;
    const task = next.tasks.find((x) => x.id === "t")!;
    const tabs = task.tabs as { id: string; type: string; content: string }[];
    expect(tabs.map((x) => x.type)).toEqual(["edit", "canvas"]);
    expect(tabs[1]!.content).toBe('{"v":2,"items":[]}');
    const ws = next.workspaces.docs;
    expect(ws.tabs.find((x) => x.id === ws.activeTabId)).toMatchObject({ kind: "task", objectId: "t", pageTabId: tabs[1]!.id });
  });

  it("makes the standard folders of a unique project, a note with its folder and the original record first", async () => {
    const defaultFolders = vi.fn(async () => []);
    const doc = { ...base(), originals: [{ id: "o", name: "Старый", path: "/w/Клип", kind: "edit", at: "x" }] };
    const next = (await createAreaDocument(doc, "edit", "p", null, { name: "Клип", folder: "/w/Клип", mediaMode: "links" }, { defaultFolders }))!;
    expect(defaultFolders).toHaveBeenCalledWith("/w/Клип");
    const note = next.notes.at(-1)!;
    expect(note).toMatchObject({ title: "Клип", projectId: "p", originalPath: "/w/Клип", mediaMode: "links", gx: null, deps: [], reserve: false });
    expect(next.projects[0]!.mediaMode).toBe("links");
    expect(next.originals.map((o) => [o.path, o.kind])).toEqual([["/w/Клип", "edit"]]);
  });

  it("creates nothing when the folders cannot be made", async () => {
    const tell = vi.fn();
    const next = await createAreaDocument(base(), "canvas", null, null, { name: "X", folder: "/ro" }, { defaultFolders: async () => Promise.reject(new Error("нет доступа")), tell });
    expect(next).toBeNull();
    expect(tell).toHaveBeenCalledWith("Не вышло завести папки проекта: нет доступа");
  });

  it("puts a notes page under the target's root page", async () => {
    const doc = { ...base(), pages: [{ id: "r", title: "Корень", content: "", parentId: null, ownerKind: "task", ownerId: "t" }] } as never;
    const next = (await createAreaDocument(doc, "notes", null, { kind: "task", id: "t" }, { name: "Заметка" }))!;
    expect(next.pages.at(-1)).toMatchObject({ title: "Заметка", parentId: "r", ownerKind: "task", ownerId: "t" });
  });

  it("keeps at most 20 originals, newest first, without repeating a path", () => {
    const list = Array.from({ length: 20 }, (_, i) => ({ path: `/p${i}` }));
    const next = withOriginal(list, { path: "/p5" });
    expect(next).toHaveLength(20);
    expect(next[0]!.path).toBe("/p5");
    expect(withOriginal(list, { path: "/new" }).map((o) => o.path).slice(-1)).toEqual(["/p18"]);
  });
});
