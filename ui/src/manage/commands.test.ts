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
