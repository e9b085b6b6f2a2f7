import { describe, expect, it } from "vitest";
import { manageKey, type KeyContext } from "./keyboard";

const key = (code: string, extra: Partial<{ key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean }> = {}) => ({
  code,
  key: extra.key ?? "",
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...extra,
});
const ctx = (over: Partial<KeyContext> = {}): KeyContext => ({
  open: false,
  visibleViews: ["today", "week"],
  visibleIds: ["a", "b", "c"],
  selectedId: null,
  overrides: {},
  ...over,
});

describe("the manage keys", () => {
  it.each<[string, ReturnType<typeof key>, Partial<KeyContext>, unknown]>([
    ["1 is the graph even with every view hidden", key("Digit1", { key: "1" }), { visibleViews: [] }, { kind: "view", id: "graph" }],
    ["2 is the first visible view", key("Digit2", { key: "2" }), {}, { kind: "view", id: "today" }],
    ["a digit past the list does nothing", key("Digit4", { key: "4" }), {}, null],
    ["9 does nothing", key("Digit9", { key: "9" }), {}, null],
    ["Ctrl+1 switches nothing", key("Digit1", { key: "1", ctrlKey: true }), {}, null],
    ["down from nothing takes the first", key("ArrowDown"), {}, { kind: "select", id: "a" }],
    ["down stops at the last", key("ArrowDown"), { selectedId: "c" }, { kind: "select", id: "c" }],
    ["up from nothing takes the last", key("ArrowUp"), {}, { kind: "select", id: "c" }],
    ["up stops at the first", key("ArrowUp"), { selectedId: "a" }, { kind: "select", id: "a" }],
    ["arrows on an empty list do nothing", key("ArrowDown"), { visibleIds: [] }, null],
    ["Space ticks the selected task", key("Space", { key: " " }), { selectedId: "b" }, { kind: "done", id: "b" }],
    ["Space without a selection does nothing", key("Space", { key: " " }), {}, null],
    ["Enter opens", key("Enter"), { selectedId: "b" }, { kind: "open", id: "b" }],
    ["T logs time", key("KeyT", { key: "t" }), { selectedId: "b" }, { kind: "timeLog", id: "b" }],
    ["Backspace deletes", key("Backspace"), { selectedId: "b" }, { kind: "delete", id: "b" }],
    ["Escape clears the selection", key("Escape"), { selectedId: "b" }, { kind: "select", id: null }],
    ["Period opens the view palette", key("Period", { key: "." }), {}, { kind: "viewPalette" }],
    ["Mod+Z undoes", key("KeyZ", { key: "z", ctrlKey: true }), {}, { kind: "undo" }],
    ["Mod+D duplicates the selected task", key("KeyD", { key: "d", ctrlKey: true }), { selectedId: "a" }, { kind: "duplicate", id: "a" }],
    ["nothing while a window is open", key("Space", { key: " " }), { selectedId: "a", open: true }, null],
    [
      "Ctrl+Space still ticks when done is bound to it",
      key("Space", { key: " ", ctrlKey: true }),
      { selectedId: "a", overrides: { "manage.done": ["Mod+Space"] } },
      { kind: "done", id: "a" },
    ],
  ])("%s", (_name, event, over, expected) => {
    expect(manageKey(event, ctx(over))).toEqual(expected);
  });
});
