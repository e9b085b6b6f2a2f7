// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import { rootKey, type RootKeyContext } from "./keys";

const key = (code: string, mods: Partial<{ ctrl: boolean; shift: boolean; alt: boolean }> = {}, target: EventTarget | null = null) => ({
  code,
  key: "",
  ctrlKey: mods.ctrl ?? false,
  metaKey: false,
  shiftKey: mods.shift ?? false,
  altKey: mods.alt ?? false,
  target,
});

const ctx = (area: string, extra: Partial<RootKeyContext> = {}): RootKeyContext => ({ area, canRestore: false, ...extra });

describe("what a key means to the root", () => {
  const input = document.createElement("input");
  test.each([
    ["Alt+2 switches to the second area", key("Digit2", { alt: true }), ctx("manage"), { kind: "area", index: 1 }],
    ["Alt with Shift is left alone", key("Digit2", { alt: true, shift: true }), ctx("manage"), null],
    ["a bare digit selects a tab outside manage", key("Digit3"), ctx("canvas"), { kind: "tab", index: 2 }],
    ["a bare digit does nothing in manage", key("Digit3"), ctx("manage"), null],
    ["typing a digit in a field is typing", key("Digit3", {}, input), ctx("canvas"), null],
    ["Ctrl+Z brings back a closed tab first", key("KeyZ", { ctrl: true }), ctx("canvas", { canRestore: true }), { kind: "restore" }],
    ["Ctrl+Z is the document undo in notes", key("KeyZ", { ctrl: true }), ctx("notes"), { kind: "undo" }],
    ["Ctrl+Z is the document undo in review", key("KeyZ", { ctrl: true }), ctx("review"), { kind: "undo" }],
    ["Ctrl+Shift+Z is the redo in notes", key("KeyZ", { ctrl: true, shift: true }), ctx("notes"), { kind: "redo" }],
    ["Ctrl+Shift+Z belongs to the area elsewhere", key("KeyZ", { ctrl: true, shift: true }), ctx("canvas"), null],
    ["Ctrl+Shift+Z in a field is the field's", key("KeyZ", { ctrl: true, shift: true }, input), ctx("notes"), null],
    ["undo waits while a page is dragged", key("KeyZ", { ctrl: true }), ctx("notes", { dragging: true }), null],
    ["redo waits while a page is dragged", key("KeyZ", { ctrl: true, shift: true }), ctx("notes", { dragging: true }), null],
    ["Ctrl+Z belongs to the area elsewhere", key("KeyZ", { ctrl: true }), ctx("canvas"), null],
    ["the reference key works in the canvas", key("KeyR", { ctrl: true, shift: true }), ctx("canvas"), { kind: "refMode" }],
    ["the reference key leaves the mode from anywhere", key("KeyR", { ctrl: true, shift: true }), ctx("edit"), { kind: "refMode" }],
    ["the reference key enters the mode from the manage area", key("KeyR", { ctrl: true, shift: true }), ctx("manage"), { kind: "refMode" }],
    ["the reference key enters the mode from the notes", key("KeyR", { ctrl: true, shift: true }), ctx("notes"), { kind: "refMode" }],
    ["the reference key in a field is the field's", key("KeyR", { ctrl: true, shift: true }, input), ctx("manage"), null],
    ["Ctrl+I imports in the notes", key("KeyI", { ctrl: true }), ctx("notes"), { kind: "import" }],
    ["Ctrl+I belongs to the edit area there", key("KeyI", { ctrl: true }), ctx("edit"), null],
    ["Ctrl+I does nothing in manage", key("KeyI", { ctrl: true }), ctx("manage"), null],
    ["Ctrl+I in a field is the field's", key("KeyI", { ctrl: true }, input), ctx("canvas"), null],
    ["Ctrl+Comma opens the settings", key("Comma", { ctrl: true }), ctx("canvas"), { kind: "settings" }],
    ["Ctrl+Comma in a field is the field's", key("Comma", { ctrl: true }, input), ctx("manage"), null],
    ["Ctrl+Shift+Comma is not the settings key", key("Comma", { ctrl: true, shift: true }), ctx("manage"), null],
    ["Ctrl+Shift+S saves the next version in the canvas", key("KeyS", { ctrl: true, shift: true }), ctx("canvas"), { kind: "quickSave" }],
    ["Ctrl+Shift+S does nothing in manage", key("KeyS", { ctrl: true, shift: true }), ctx("manage"), null],
    ["a held Ctrl+Shift+S saves once", { ...key("KeyS", { ctrl: true, shift: true }), repeat: true }, ctx("edit"), null],
    ["Ctrl+Alt+N asks for a new project even from a field", key("KeyN", { ctrl: true, alt: true }, input), ctx("manage"), { kind: "newProject" }],
  ])("%s", (_name, e, context, expected) => {
    expect(rootKey(e, context)).toEqual(expected);
  });
});
