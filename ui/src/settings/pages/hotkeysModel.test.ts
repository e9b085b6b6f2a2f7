import { describe, expect, it, vi } from "vitest";
import { hotkeyAction } from "../../core/hotkeys";
import { assignCaptured, capturedList, matchesSearch, unboundCount } from "./hotkeysModel";

describe("the list a captured press makes", () => {
  it.each([
    ["replaces the clicked key", { "global.cheats": ["Backquote", "F1"] }, 0, "F2", ["F2", "F1"]],
    ["appends past the end", {}, 5, "F2", ["Backquote", "F1", "F2"]],
    ["drops a repeat, keeping the first", {}, 1, "Backquote", ["Backquote"]],
    ["fills an empty list", { "global.cheats": [] }, 0, "F2", ["F2"]],
  ])("%s", (_, overrides, pos, combo, want) => {
    expect(capturedList("global.cheats", pos, combo, overrides)).toEqual(want);
  });
});

describe("assigning a captured key", () => {
  it("the default keys remove the entry instead of storing a copy", async () => {
    const ask = vi.fn();
    const next = await assignCaptured({ "manage.quickAdd": ["F7"], other: ["F8"] }, "manage.quickAdd", 0, "Mod+Space", ask, false);
    expect(next).toEqual({ other: ["F8"] });
    expect(ask).not.toHaveBeenCalled();
  });

  it("Mod+I in manage asks about the global action only, not the After Effects one", async () => {
    const ask = vi.fn().mockResolvedValue(false);
    expect(await assignCaptured({}, "manage.quickAdd", 0, "Mod+KeyI", ask, false)).toBeNull();
    expect(ask).toHaveBeenCalledWith({
      title: "Клавиша уже занята",
      message: "«Ctrl+I» уже назначено на «Импорт в «Проект»» (Общие — во всех областях). Точно хотите применить? У «Импорт в «Проект»» эта клавиша будет снята.",
      confirmLabel: "Применить",
    });
  });

  it("confirming takes the key from the clashing action and leaves the other area alone", async () => {
    const next = await assignCaptured({}, "manage.quickAdd", 1, "Mod+KeyI", () => Promise.resolve(true), false);
    expect(next).toEqual({ "manage.quickAdd": ["Mod+Space", "Mod+KeyI"], "global.import": [] });
  });
});

describe("search and counts", () => {
  const action = (id: string) => hotkeyAction(id)!;
  it.each([
    ["global.palette", "  ПАЛИТРА ", true],
    ["global.palette", "ctrl+k", true],
    ["global.palette", "ctrl+i", false],
    ["global.areaN", "alt+1…9", true],
    ["global.palette", "", true],
  ])("%s matches «%s»: %s", (id, query, want) => {
    expect(matchesSearch(action(id), query, {}, false)).toBe(want);
  });

  it("searches the rebound keys, not the defaults", () => {
    const overrides = { "global.palette": ["F6"] };
    expect(matchesSearch(action("global.palette"), "ctrl+k", overrides, false)).toBe(false);
    expect(matchesSearch(action("global.palette"), "f6", overrides, false)).toBe(true);
  });

  it("counts the changeable actions left without a key", () => {
    const before = unboundCount("global", {});
    expect(unboundCount("global", { "global.palette": [], "global.import": [] })).toBe(before + 2);
    // Fixed actions never count, whatever is stored for them.
    expect(unboundCount("global", { "global.areaN": [] })).toBe(before);
  });
});
