import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { activeStripId, closePage, keepExisting, openPage, showInOverview } from "./openedPages";

describe("the opened pages list", () => {
  it("adds a page once, at the end", () => {
    const list = ["a"];
    expect(openPage(list, "b")).toEqual(["a", "b"]);
    expect(openPage(list, "a")).toBe(list);
    expect(openPage(list, null)).toBe(list);
  });

  it.each([
    ["the shown page gives way to the one that took its index", ["a", "b", "c"], "b", "b", ["a", "c"], "c"],
    ["the last shown page gives way to the new last one", ["a", "b", "c"], "c", "c", ["a", "b"], "b"],
    ["the only page leaves nothing shown", ["a"], "a", "a", [], null],
    ["closing another page keeps the shown one", ["a", "b", "c"], "a", "c", ["b", "c"], "c"],
  ])("closing: %s", (_n, list, closing, shown, after, shownAfter) => {
    const closed = closePage(list, closing, shown)!;
    expect(closed.list).toEqual(after);
    expect(closed.shown).toBe(shownAfter);
    expect(closed.restore(closed.list)).toEqual({ list, shown: closing });
  });

  it("restores at the end when the list became shorter, and never twice", () => {
    const closed = closePage(["a", "b", "c"], "c", null)!;
    expect(closed.restore(["a"]).list).toEqual(["a", "c"]);
    expect(closed.restore(["c", "a"]).list).toEqual(["c", "a"]);
    expect(closePage(["a"], "x", null)).toBeNull();
  });
});

describe("the overview tab and its page", () => {
  function doc(): KestrixDocument {
    const d = defaultDocument();
    d.pages = [{ id: "p1", title: "", content: "", parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null }];
    d.workspaces.docs = {
      tabs: [
        { id: "ov", kind: "overview", objectId: "overview", pageTabId: null },
        { id: "a", kind: "task", objectId: "t1", pageTabId: null },
      ],
      activeTabId: "a",
      recent: [],
    };
    return d;
  }

  it("shows a page in the overview, makes it active, and reads as that page tab", () => {
    const shown = showInOverview(doc(), "p1");
    expect(shown.workspaces.docs.activeTabId).toBe("ov");
    expect(activeStripId(shown, ["p1"])).toBe("pg:p1");
    expect(activeStripId(shown, [])).toBe("ov");
    expect(showInOverview(shown, "p1")).toBe(shown);
  });

  it("forgets pages that were deleted", () => {
    const list = ["p1"];
    expect(keepExisting(list, doc())).toBe(list);
    expect(keepExisting(["p1", "gone"], doc())).toEqual(["p1"]);
  });
});
