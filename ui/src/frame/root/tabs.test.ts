import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, WorkspaceTab } from "../../core/model/types";
import { closeTab, openPageFromEvent, openTab, pruneTabs, RECENT_KEEP, renameTab, reorderTabs, tabLabel, withOverview } from "./tabs";

const tab = (id: string, kind: WorkspaceTab["kind"], objectId: string): WorkspaceTab => ({ id, kind, objectId, pageTabId: null });

function fixture(): KestrixDocument {
  const doc = defaultDocument();
  doc.tasks = [{ id: "t1", title: "Смета" }];
  doc.notes = [{ id: "n1", title: "" }];
  doc.units = [{ id: "u1", name: "Ролик", ask: true }, { id: "u2", name: "Чужой", ask: false }];
  doc.pages = [
    { id: "p1", title: "Черновик", content: "", parentId: null, ownerKind: "unit", ownerId: "u2", createdAt: null, updatedAt: null },
  ];
  doc.reviews = [{ id: "r1", unitId: "u2" }];
  doc.workspaces.docs = {
    tabs: [tab("ov", "overview", "overview"), tab("a", "task", "t1"), tab("b", "unit", "u1"), tab("c", "note", "n1"), tab("d", "unit", "u2")],
    activeTabId: "b",
    recent: [],
  };
  return doc;
}

const ids = (doc: KestrixDocument) => doc.workspaces.docs.tabs.map((x) => x.id);

describe("closing and restoring tabs", () => {
  it("closes the active tab, activates the first one, and restores it in its place", () => {
    const closed = closeTab(fixture(), "b", new Date("2026-03-01T10:00:00Z"));
    expect(ids(closed.doc)).toEqual(["ov", "a", "c", "d"]);
    expect(closed.doc.workspaces.docs.activeTabId).toBe("ov");
    expect(closed.doc.workspaces.docs.recent[0]).toEqual({ kind: "unit", objectId: "u1", pageTabId: null, at: "2026-03-01T10:00:00.000Z" });
    const back = closed.restore!(closed.doc);
    expect(ids(back)).toEqual(["ov", "a", "b", "c", "d"]);
    expect(back.workspaces.docs.activeTabId).toBe("b");
    expect(back.workspaces.docs.recent).toEqual([]);
    // A second restore must not duplicate the tab.
    expect(ids(closed.restore!(back))).toEqual(ids(back));
  });

  it("restores at the end when the list became shorter meanwhile", () => {
    const first = closeTab(fixture(), "c");
    const second = closeTab(first.doc, "d");
    const third = closeTab(second.doc, "a");
    expect(ids(first.restore!(third.doc))).toEqual(["ov", "b", "c"]);
  });

  it("keeps the newest distinct entries only", () => {
    let doc = fixture();
    doc.workspaces.docs.recent = Array.from({ length: RECENT_KEEP }, (_, i) => ({ kind: "task" as const, objectId: `x${i}`, pageTabId: null, at: null }));
    doc.workspaces.docs.recent.push({ kind: "task", objectId: "t1", pageTabId: null, at: null });
    doc = closeTab(doc, "a").doc;
    const recent = doc.workspaces.docs.recent;
    expect(recent).toHaveLength(RECENT_KEEP);
    expect(recent.filter((r) => r.objectId === "t1")).toHaveLength(1);
    expect(recent[0]!.objectId).toBe("t1");
  });

  it("removes a unit that was only looked at, with its pages and reviews, and offers no restore", () => {
    const closed = closeTab(fixture(), "d");
    expect(closed.restore).toBeNull();
    expect(closed.doc.units.map((u) => u.id)).toEqual(["u1"]);
    expect(closed.doc.pages).toEqual([]);
    expect(closed.doc.reviews).toEqual([]);
    expect(closed.doc.workspaces.docs.recent).toEqual([]);
  });

  it("never closes the overview tab", () => {
    const doc = fixture();
    expect(closeTab(doc, "ov").doc).toBe(doc);
  });

  it("opening takes the same entry off the recent list", () => {
    const closed = closeTab(fixture(), "a").doc;
    const opened = openTab(closed, "task", "t1", null);
    expect(opened.workspaces.docs.recent).toEqual([]);
    expect(opened.workspaces.docs.activeTabId).toBe(opened.workspaces.docs.tabs.at(-1)!.id);
  });
});

describe("keeping the strip sound", () => {
  it("prunes tabs of deleted objects and falls back to the first tab", () => {
    const doc = fixture();
    doc.units = doc.units.filter((u) => u.id !== "u1");
    const pruned = pruneTabs(doc);
    expect(ids(pruned)).toEqual(["ov", "a", "c", "d"]);
    expect(pruned.workspaces.docs.activeTabId).toBe("ov");
    expect(pruneTabs(pruned)).toBe(pruned);
  });

  it("puts the overview tab first and makes it active when nothing is", () => {
    const ws = withOverview({ tabs: [tab("a", "task", "t1")], activeTabId: null, recent: [] });
    expect(ws.tabs.map((x) => x.kind)).toEqual(["overview", "task"]);
    expect(ws.activeTabId).toBe(ws.tabs[0]!.id);
  });

  it.each([
    ["overview", tab("x", "overview", "overview"), "Обзор"],
    ["unit with a name", tab("x", "unit", "u1"), "Ролик"],
    ["untitled note", tab("x", "note", "n1"), "Без названия"],
    ["missing object", tab("x", "task", "gone"), "…"],
    ["page shown inside", { ...tab("x", "unit", "u2"), pageTabId: "p1" }, "Черновик"],
  ])("labels a tab: %s", (_n, x, label) => {
    expect(tabLabel(fixture(), x)).toBe(label);
  });
});

describe("reordering the shown tabs", () => {
  const strip = (order: string[]) => {
    const doc = defaultDocument();
    doc.workspaces.docs.tabs = order.map((id) => (id === "ov" ? tab("ov", "overview", "overview") : tab(id, "task", `t-${id}`)));
    return doc;
  };

  it.each([
    ["notes: documents and pages move within their groups", ["ov", "a", "b", "c"], "notes", ["ov", "pg:p2", "pg:p1", "c", "a", "b"], ["p1", "p2"], ["ov", "c", "a", "b"], ["p2", "p1"]],
    ["notes: the overview keeps its slot wherever it is dropped", ["ov", "a", "b"], "notes", ["a", "b", "ov"], [], ["ov", "a", "b"], []],
    ["canvas: the hidden overview keeps its slot in the middle", ["a", "ov", "b", "c"], "canvas", ["c", "b", "a"], [], ["c", "ov", "b", "a"], []],
    ["moved pages lead, the others follow, unknown pages are ignored", ["ov", "a"], "notes", ["ov", "pg:p3", "pg:zz", "a"], ["p1", "p2", "p3"], ["ov", "a"], ["p3", "p1", "p2"]],
    ["shown tabs left out of the order keep their relative order at the end", ["ov", "a", "b", "c"], "notes", ["ov", "c"], [], ["ov", "c", "a", "b"], []],
  ])("%s", (_n, before, area, order, opened, tabsAfter, openedAfter) => {
    const out = reorderTabs(strip(before), area, order, opened);
    expect(ids(out.doc)).toEqual(tabsAfter);
    expect(out.openedPages).toEqual(openedAfter);
  });

  it("answers the same values when the order does not change", () => {
    const doc = strip(["ov", "a", "b"]);
    const opened = ["p1"];
    const out = reorderTabs(doc, "notes", ["ov", "pg:p1", "a", "b"], opened);
    expect(out.doc).toBe(doc);
    expect(out.openedPages).toBe(opened);
  });
});

describe("renaming a space tab", () => {
  const withSpace = () => {
    const doc = fixture();
    doc.spaces = [{ id: "s1", name: "Доска" }];
    doc.workspaces.docs.tabs.push(tab("s", "space", "s1"));
    return doc;
  };

  it("renames the space with the trimmed name", () => {
    expect(renameTab(withSpace(), "s", "  Мудборд ").spaces[0]!.name).toBe("Мудборд");
  });

  it.each([
    ["a blank name", "s", "   "],
    ["the same name", "s", "Доска"],
    ["a task tab", "a", "Новое"],
    ["a missing tab", "zz", "Новое"],
  ])("changes nothing for %s", (_n, id, name) => {
    const doc = withSpace();
    expect(renameTab(doc, id, name)).toBe(doc);
  });
});

describe("opening a page from elsewhere", () => {
  const page = (id: string, ownerKind: "task" | "note" | "unit" | "project" | null, ownerId: string | null) => ({
    id, title: id, content: "", parentId: null, ownerKind, ownerId, createdAt: null, updatedAt: null,
  });
  const withPages = () => {
    const doc = fixture();
    doc.notes.push({ id: "n2", title: "Идеи" });
    doc.pages.push(page("pt", "task", "t1"), page("pn", "note", "n2"), page("pf", null, null), page("pp", "project", "pr1"), page("gone", "task", "t-deleted"));
    return doc;
  };
  const docs = (doc: KestrixDocument) => doc.workspaces.docs;

  it.each([
    ["the owner's tab shows it", "pt", "a", 5],
    ["an owner without a tab gets a new one", "pn", null, 6],
    ["a free page goes to the overview", "pf", "ov", 5],
    ["a page of a project goes to the overview", "pp", "ov", 5],
  ])("%s", (_n, pageId, tabId, count) => {
    const out = openPageFromEvent(withPages(), pageId, true)!;
    const active = docs(out).tabs.find((x) => x.id === docs(out).activeTabId)!;
    if (tabId) expect(active.id).toBe(tabId);
    expect(active.pageTabId).toBe(pageId);
    expect(docs(out).tabs).toHaveLength(count);
    expect(out.workspaces.active).toBe("notes");
  });

  it.each([
    ["the notes area is off", "pt", (d: KestrixDocument) => d, false],
    ["the page is missing", "nope", (d: KestrixDocument) => d, true],
    ["its owner was deleted", "gone", (d: KestrixDocument) => d, true],
    ["a free page has no overview tab", "pf", (d: KestrixDocument) => {
      d.workspaces.docs.tabs = d.workspaces.docs.tabs.filter((x) => x.kind !== "overview");
      return d;
    }, true],
    ["it is shown already", "pt", (d: KestrixDocument) => {
      d.workspaces.docs.tabs[1]!.pageTabId = "pt";
      d.workspaces.docs.activeTabId = "a";
      d.workspaces.active = "notes";
      return d;
    }, true],
  ])("changes nothing when %s", (_n, pageId, prepare, notesOn) => {
    expect(openPageFromEvent(prepare(withPages()), pageId, notesOn)).toBeNull();
  });
});
