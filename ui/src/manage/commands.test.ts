import { describe, expect, it, vi } from "vitest";
import { runCommand } from "./commands";

describe("runCommand", () => {
  it.each([
    [{ kind: "view", id: "view_today" }, "view", "today"],
    [{ kind: "project", id: "p1" }, "project", "p1"],
    [{ kind: "task", id: "t1" }, "openTask", "t1"],
    [{ kind: "pomodoro", id: "t1" }, "pomodoro", "t1"],
    [{ kind: "panel", id: "open_settings", cat: "people" }, "settings", "people"],
    [{ kind: "panel", id: "open_settings" }, "settings", null],
  ])("%j reaches %s with %j", (result, target, arg) => {
    const to = { view: vi.fn(), project: vi.fn(), openTask: vi.fn(), settings: vi.fn(), pomodoro: vi.fn() };
    runCommand(result, to);
    expect(to[target as keyof typeof to]).toHaveBeenCalledWith(arg);
  });
});

describe("the statistics and money commands", () => {
  it.each([
    ["open_stats", "stats"],
    ["open_estimate", "money"],
    ["open_tokencalc", "money"],
  ])("%s opens the %s page", (id, target) => {
    const to = { view: vi.fn(), project: vi.fn(), openTask: vi.fn(), settings: vi.fn(), pomodoro: vi.fn(), stats: vi.fn(), money: vi.fn() };
    runCommand({ kind: "panel", id }, to);
    expect(to[target as "stats" | "money"]).toHaveBeenCalledTimes(1);
    expect(to.view).not.toHaveBeenCalled();
  });
});
