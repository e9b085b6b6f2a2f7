import { describe, expect, it } from "vitest";
import { groupDot, itemMark } from "./menuMarks";

describe("menu marks", () => {
  it.each([
    ["time", {}, {}, { hint: "6–10 ч" }],
    ["time", { defaultHours: 5, fireHours: "x" }, {}, { hint: "5–10 ч" }],
    ["blender", {}, { blenderBridge: true }, { hint: "● мост", ok: true }],
    ["blender", {}, {}, { hint: "" }],
    ["support", {}, { supportUnread: true }, { hint: "", dot: "support" }],
    ["feedback", {}, { feedbackNew: true, supportUnread: true }, { hint: "", dot: "feedback" }],
    ["look", {}, { supportUnread: true, blenderBridge: true }, { hint: "" }],
  ])("%s with %j and %j", (id, settings, state, want) => {
    expect(itemMark(id, settings, state)).toEqual(want);
  });

  it("a collapsed group shows the dot of the item it holds", () => {
    expect(groupDot([{ id: "docs" }, { id: "support" }], { supportUnread: true })).toBe("support");
    expect(groupDot([{ id: "docs" }], { supportUnread: true })).toBeUndefined();
    expect(groupDot([{ id: "time" }, { id: "feedback" }], { feedbackNew: true })).toBe("feedback");
  });
});
