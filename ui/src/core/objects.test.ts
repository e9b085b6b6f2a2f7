// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "./model/normalize";
import { isAreaEnabled, openAreaDocument, openObjectCard } from "./objects";

describe("ways into objects", () => {
  const doc = normalizeDocument({ schemaVersion: 19, tasks: [{ id: "t" }], settings: { workspacesEnabled: { canvas: false } } });

  it("tells an area switched off or unknown", () => {
    expect([isAreaEnabled(doc, "notes"), isAreaEnabled(doc, "canvas"), isAreaEnabled(doc, "nowhere")]).toEqual([true, false, false]);
  });

  it("asks the manage area for an existing card only", () => {
    const heard = vi.fn();
    window.addEventListener("qn-open-object", heard);
    const next = openObjectCard({ ...doc, workspaces: { ...doc.workspaces, active: "notes" } }, "task", "t");
    expect(next?.workspaces.active).toBe("manage");
    expect((heard.mock.calls[0]![0] as CustomEvent).detail).toEqual({ kind: "task", objectId: "t" });
    expect(openObjectCard(doc, "task", "gone")).toBeNull();
    expect(openObjectCard(doc, "page", "t")).toBeNull();
    window.removeEventListener("qn-open-object", heard);
  });
});

describe("an object's document in an area", () => {
  const base = normalizeDocument({
    schemaVersion: 19,
    tasks: [{ id: "t", tabs: [{ id: "c1", name: "Эскиз", type: "canvas", content: "{}" }] }],
    notes: [{ id: "n", tabs: [] }],
    settings: { workspacesEnabled: { edit: false } },
  });
  const doc = {
    ...base,
    workspaces: { ...base.workspaces, active: "manage" as const, docs: { tabs: [], activeTabId: null, recent: [{ kind: "task" as const, objectId: "t", pageTabId: null, at: null }] } },
  };

  it.each([
    ["an area switched off", "task", "t", "edit"],
    ["an area with no documents", "task", "t", "review"],
    ["a missing object", "task", "gone", "canvas"],
  ] as const)("refuses %s", (_name, kind, id, area) => {
    expect(openAreaDocument(doc, kind, id, area)).toBeNull();
  });

  it("shows the object's own canvas tab in one strip tab, reused on the next opening", () => {
    const first = openAreaDocument(doc, "task", "t", "canvas")!;
    const ws = first.workspaces.docs;
    expect(first.workspaces.active).toBe("canvas");
    expect(ws.tabs).toEqual([expect.objectContaining({ kind: "task", objectId: "t", pageTabId: "c1" })]);
    expect(ws.activeTabId).toBe(ws.tabs[0]!.id);
    expect(ws.recent).toEqual([]);
    const again = openAreaDocument(first, "task", "t", "notes")!;
    expect(again.workspaces.docs.tabs).toHaveLength(1);
    expect(again.workspaces.docs.tabs[0]!.id).toBe(ws.tabs[0]!.id);
  });

  it("gives a note without a canvas an empty one and a task without notes a page", () => {
    const canvas = openAreaDocument(doc, "note", "n", "canvas")!;
    const note = canvas.notes.find((r) => r.id === "n")!;
    expect(note.tabs).toContainEqual(expect.objectContaining({ name: "Холст 1", type: "canvas", content: "" }));
    expect(typeof note.updatedAt).toBe("string");
    const notes = openAreaDocument(doc, "task", "t", "notes")!;
    const page = notes.pages.find((p) => p.ownerKind === "task" && p.ownerId === "t")!;
    expect(page.title).toBe("Заметки");
    expect(notes.workspaces.docs.tabs[0]!.pageTabId).toBe(page.id);
    expect(openAreaDocument(notes, "task", "t", "notes")!.pages).toHaveLength(notes.pages.length);
  });
});
