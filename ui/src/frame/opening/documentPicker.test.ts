import { describe, expect, it } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import { pickerItems, pickerList } from "./documentPicker";

const doc = {
  ...normalizeDocument({}),
  projects: [
    { id: "d", name: "Студия", parentId: null },
    { id: "p", name: "Клип", parentId: "d" },
    { id: "q", name: "Реклама", parentId: null },
  ],
  tasks: [
    { id: "t1", title: "ёлка", projectId: "p", tabs: [{ id: "c", type: "canvas" }] },
    { id: "t2", title: "Арка", projectId: "p", tabs: [{ id: "e", type: "edit" }] },
    { id: "t3", title: "Ель", projectId: "q", tabs: [] },
  ],
  notes: [{ id: "n1", title: "Бриф", tabs: [{ id: "c2", type: "canvas" }, { id: "c3", type: "canvas" }] }],
  spaces: [{ id: "s1", name: "Карта", projectId: "q" }],
};

describe("document picker", () => {
  const items = pickerItems(doc, "canvas");
  const ids = (search: string, scope: string) => pickerList(doc, items, search, scope).map((i) => i.id);

  it("greys what has no page of the kind, counts pages and lists boards in the canvas", () => {
    const by = Object.fromEntries(items.map((i) => [i.id, [i.pages, i.openable]]));
    expect(by).toEqual({ t1: [1, true], t2: [0, false], t3: [0, false], n1: [2, true], s1: [1, true] });
    expect(pickerItems(doc, "any").every((i) => i.openable)).toBe(true);
    expect(pickerItems(doc, "edit").some((i) => i.kind === "space")).toBe(false);
  });

  it.each([
    ["", "all", ["n1", "t1", "s1", "t2", "t3"]],
    ["", "unbound", ["n1"]],
    ["", "d", ["t1", "t2"]],
    ["", "q", ["s1", "t3"]],
    ["Е", "unbound", ["t3"]],
    ["ЁЛ", "q", ["t1"]],
    ["ар", "p", ["s1", "t2"]],
  ])("search %j in scope %s", (search, scope, expected) => expect(ids(search, scope)).toEqual(expected));
});
