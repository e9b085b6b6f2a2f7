import { describe, expect, it } from "vitest";
import { clip, tl } from "../../montage/fixture.test-util";
import { SEARCH_LIMIT, searchCommands, searchEntries, searchFooter } from "./commandSearch";
import { gapId } from "./selection";

const board = tl({ clips: [clip("a", "v1", 0, 2), clip("b", "v1", 5, 2)] });

describe("command search", () => {
  it("offers the gap and precompose commands only for their selections", () => {
    const ids = (sel: string[]) => searchCommands({ tl: board, selection: sel, rulers: false }).map((c) => c.id);
    expect(ids([])).not.toContain("gapdel");
    expect(ids([])).not.toContain("precompose");
    expect(ids([gapId("v1", 3)])).toContain("gapdel");
    expect(ids(["a", "b"])).toContain("precompose");
    expect(ids([])).not.toContain("xml");
    expect(ids([])[0]).toBe("trimprev");
  });

  it("lists at most nine, commands before effects on equal scores, and finds by search words", () => {
    const commands = searchCommands({ tl: board, selection: [], rulers: true });
    expect(searchEntries("", commands)).toHaveLength(SEARCH_LIMIT);
    const all = searchEntries("", commands);
    expect(all[0]!.kind).toBe("command");
    const hits = searchEntries("ripple", commands);
    expect(hits[0]).toMatchObject({ kind: "command", id: "trimprev" });
    const scores = hits.map((h) => h.score);
    expect([...scores].sort((x, y) => y - x)).toEqual(scores);
    // A typo still finds an effect by name.
    expect(searchEntries("размытте", commands).some((h) => h.kind === "effect")).toBe(true);
    expect(searchEntries("линейки", commands)[0]).toMatchObject({ id: "rulers", label: "Убрать линейки" });
    expect(searchEntries("рендер", commands).slice(0, 2).map((h) => h.kind === "command" && h.id)).toEqual(["export", "frame"]);
  });

  it("footer names the count only with several clips", () => {
    expect(searchFooter(1)).toBe("Enter — применить · ↑↓ — выбрать · Esc — закрыть");
    expect(searchFooter(3)).toBe("Enter — применить к выделенным · 3 · ↑↓ — выбрать · Esc — закрыть");
  });
});
