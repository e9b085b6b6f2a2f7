import { afterEach, describe, expect, it } from "vitest";
import { readableColor } from "./colors";
import { applyStatuses, statusInfo, statusMenu, taskStatusOf } from "./model/statuses";
import { defaultStatuses } from "./model/defaults";

afterEach(() => applyStatuses(defaultStatuses()));

describe("label colours", () => {
  it.each([
    ["a dark colour on a dark theme is lifted toward the text", "#202020", "#14120f", "#eeeeee", "#9c9c9c"],
    ["a light colour on a dark theme stays", "#D4B45F", "#14120f", "#eeeeee", "#D4B45F"],
    ["a dark colour on a light theme stays", "#202020", "#f6f3ee", "#111111", "#202020"],
    ["black on black ends as the text colour", "#000000", "#000000", "#333333", "#333333"],
  ])("%s", (_name, colour, bg, text, expected) => {
    expect(readableColor(colour, bg, text)).toBe(expected);
  });
});

describe("statuses", () => {
  it("names a task's status and lists the visible ones, then a hidden current one", () => {
    expect(taskStatusOf({ done: true, status: "review" })).toBe("done");
    expect(taskStatusOf({ status: "done" })).toBe("todo");
    expect(taskStatusOf({ status: "review" })).toBe("review");
    expect(statusMenu("review").map((s) => s.id)).toEqual(["todo", "doing", "done", "review"]);
    expect(statusInfo("nope").id).toBe("todo");
    expect(statusInfo("doing").label).toBe("В работе");
    applyStatuses([]);
    expect(statusMenu("todo")).toHaveLength(3);
  });
});
