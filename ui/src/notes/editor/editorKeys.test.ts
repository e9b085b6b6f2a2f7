// @vitest-environment jsdom
import { BlockNoteEditor } from "@blocknote/core";
import { afterEach, describe, expect, it } from "vitest";
import { atHeadingStart, isPlainEnter, isSelectAll, selectCellText } from "./editorKeys";
import { pageSchema } from "./schema";

const text = (t: string) => [{ type: "text", text: t, styles: {} }];
let host: HTMLElement | null = null;
let mounted: BlockNoteEditor<never, never, never> | null = null;

function editorWith(blocks: unknown[]) {
  const editor = BlockNoteEditor.create({ schema: pageSchema, initialContent: blocks as never, tables: { splitCells: true } });
  host = document.createElement("div");
  document.body.append(host);
  editor.mount(host);
  mounted = editor as never;
  return editor;
}
afterEach(() => {
  // An editor left mounted flushes its DOM observer on a timer after the test's document is gone.
  mounted?.unmount();
  mounted = null;
  host?.remove();
  host = null;
});

const key = (fields: Partial<KeyboardEvent>) => ({ key: "", code: "", ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...fields });

describe("editor keys", () => {
  it.each([
    ["Ctrl+A", { key: "a", code: "KeyA", ctrlKey: true }, true, false],
    ["Cmd+A on another layout", { key: "ф", code: "KeyA", metaKey: true }, true, false],
    ["Ctrl+Shift+A", { key: "A", code: "KeyA", ctrlKey: true, shiftKey: true }, false, false],
    ["Enter", { key: "Enter" }, false, true],
    ["Shift+Enter", { key: "Enter", shiftKey: true }, false, false],
  ])("%s", (_name, fields, selectAll, enter) => {
    expect([isSelectAll(key(fields)), isPlainEnter(key(fields))]).toEqual([selectAll, enter]);
  });

  it("knows the caret at the start of a heading with text, not at its end or in an empty one", () => {
    const editor = editorWith([
      { id: "h", type: "heading", props: { level: 2 }, content: text("Итоги") },
      { id: "e", type: "heading", props: { level: 2 }, content: [] },
    ]);
    const view = editor.prosemirrorView!;
    editor.setTextCursorPosition("h", "start");
    expect(atHeadingStart(view)).toBe(true);
    editor.setTextCursorPosition("h", "end");
    expect(atHeadingStart(view)).toBe(false);
    editor.setTextCursorPosition("e", "start");
    expect(atHeadingStart(view)).toBe(false);
  });

  it("selects a table cell's text first, then leaves select-all to the editor", () => {
    const editor = editorWith([
      { id: "t", type: "table", content: { type: "tableContent", rows: [{ cells: ["Камера", "Свет"] }] } },
      { id: "p", type: "paragraph", content: text("после") },
    ]);
    const view = editor.prosemirrorView!;
    editor.setTextCursorPosition("t", "start");
    expect(selectCellText(view)).toBe(true);
    const { from, to } = view.state.selection;
    expect(view.state.doc.textBetween(from, to)).toBe("Камера");
    expect(selectCellText(view)).toBe(false);
    editor.setTextCursorPosition("p", "start");
    expect(selectCellText(view)).toBe(false);
  });
});
