import { describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { addUnitArea } from "./unitAreas";

function holder(unit: Rec) {
  const d = defaultDocument();
  const tab = { id: "w", kind: "unit" as const, objectId: "u1", pageTabId: null };
  const box = { doc: { ...d, units: [{ id: "u1", name: "Лого", root: "/w/Лого", tabs: [], areas: { notes: true }, ...unit }], workspaces: { ...d.workspaces, docs: { tabs: [tab], activeTabId: "w", recent: [] } } } as KestrixDocument };
  return { box, getDoc: () => box.doc, persist: (next: KestrixDocument) => void (box.doc = next) };
}

describe("adding an area to a unit", () => {
  it("makes the folder of an older unit first, then the first page, shown in the tab", async () => {
    const h = holder({ layout: "areas" });
    const addFolder = vi.fn(async () => "/w/Лого/Холст");
    expect(await addUnitArea("u1", "canvas", "w", { ...h, addFolder })).toBe(true);
    expect(addFolder).toHaveBeenCalledWith("/w/Лого", "canvas");
    const unit = h.box.doc.units[0]!;
    expect(unit.areas).toMatchObject({ canvas: true, notes: true });
    expect(unit.tabs).toEqual([{ id: expect.any(String), name: "Холст 1", type: "canvas", content: '{"v":2,"items":[]}' }]);
    expect(h.box.doc.workspaces.docs.tabs[0]!.pageTabId).toBe((unit.tabs as Rec[])[0]!.id);
  });

  it("asks for no folder for a unit laid out by type, and gives notes a page named after the unit", async () => {
    const h = holder({ layout: "type" });
    const addFolder = vi.fn();
    await addUnitArea("u1", "notes", "w", { ...h, addFolder });
    expect(addFolder).not.toHaveBeenCalled();
    expect(h.box.doc.pages).toMatchObject([{ title: "Лого", ownerKind: "unit", ownerId: "u1" }]);
  });

  it.each([
    ["no folder", { root: null }, null, "Не вышло завести папку области: у задачи нет папки на диске"],
    ["a refused folder", { layout: "areas" }, "Permission denied (os error 13)", "Не вышло завести папку области: Permission denied (os error 13)"],
  ])("changes nothing on %s", async (_n, unit, refusal, text) => {
    const h = holder(unit);
    const before = h.box.doc;
    const tell = vi.fn();
    const addFolder = vi.fn(async () => {
      throw new Error(String(refusal));
    });
    expect(await addUnitArea("u1", "canvas", "w", { ...h, addFolder, tell })).toBe(false);
    expect(tell).toHaveBeenCalledWith(text);
    expect(h.box.doc).toBe(before);
  });
});
