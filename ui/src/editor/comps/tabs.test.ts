import { describe, expect, it } from "vitest";
import { emptyProject, newComposition } from "../../montage";
import { closeCompTab, insertionIndex, reorderTabs, shownTabs } from "./tabs";

describe("composition tabs", () => {
  it.each([
    [["a", "b", "c"], "a", insertionIndex([10, 30, 50], 40), ["b", "a", "c"]],
    [["a", "b", "c"], "a", insertionIndex([10, 30, 50], 99), ["b", "c", "a"]],
    [["a", "b", "c"], "c", insertionIndex([10, 30, 50], 0), ["c", "a", "b"]],
    [["a", "b", "c"], "b", insertionIndex([10, 30, 50], 25), ["a", "b", "c"]],
  ])("moves a tab of %j (%s to %s)", (order, id, index, out) => expect(reorderTabs(order, id, index)).toEqual(out));

  it("skips unknown ids and leaves no active composition when the last tab closes", () => {
    const a = newComposition({ id: "a", name: "A" });
    const p = { ...emptyProject(), timelines: [a], openComps: ["x", "a"], activeId: "a" };
    expect(shownTabs(p).map((c) => c.id)).toEqual(["a"]);
    const closed = closeCompTab({ ...p, openComps: ["a"] }, "a");
    expect(closed.openComps).toEqual([]);
    expect(closed.activeId).toBeNull();
    expect(closed.timelines).toHaveLength(1);
  });
});
