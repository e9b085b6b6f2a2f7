import { describe, expect, it } from "vitest";
import type { Block } from "../../core/pages";
import { answerParagraphs, insertAnswer, type AnswerTarget } from "./aiAnswer";

const para = (id: string, text = ""): Block => ({ id, type: "paragraph", content: text ? [{ type: "text", text, styles: {} }] : [] });
const textOf = (b: Block) => (Array.isArray(b.content) ? b.content.map((c: { text: string }) => c.text).join("") : "");

/** A flat document with a caret block and a text that ranges replace. */
function fakeTarget(blocks: Block[], caret: string | null) {
  const state = { blocks: [...blocks], text: "0123456789", caret };
  const at = (ref: Block) => state.blocks.findIndex((b) => b.id === ref.id);
  let n = 0;
  const target: AnswerTarget = {
    caretBlock: () => state.blocks.find((b) => b.id === state.caret) ?? null,
    lastBlock: () => state.blocks.at(-1) ?? null,
    replaceRange: ({ from, to }, text) => void (state.text = state.text.slice(0, from) + text + state.text.slice(to)),
    insertAfter: (ref, list) => void state.blocks.splice(at(ref) + 1, 0, ...list.map((b) => ({ ...b, id: `new${n++}` }))),
    replaceBlock: (ref, list) => void state.blocks.splice(at(ref), 1, ...list.map((b) => ({ ...b, id: `new${n++}` }))),
  };
  return { state, target, texts: () => state.blocks.map(textOf) };
}

const THREE = "  Первый абзац.  \n\n\nВторой\nс переносом.\n \nТретий.\n\n";

describe("AI answers", () => {
  it("split into paragraphs at blank lines", () => {
    expect(answerParagraphs(THREE)).toEqual(["Первый абзац.", "Второй\nс переносом.", "Третий."]);
    expect(answerParagraphs(" \n\n ")).toEqual([]);
  });

  it.each([
    ["an empty paragraph at the caret is replaced", [para("a", "до"), para("b")], "b", ["до", "Первый абзац.", "Второй\nс переносом.", "Третий."]],
    ["a block with text gets them after it", [para("a", "до"), para("b", "после")], "a", ["до", "Первый абзац.", "Второй\nс переносом.", "Третий.", "после"]],
    ["without a caret they go after the last block", [para("a", "до"), para("b")], null, ["до", "", "Первый абзац.", "Второй\nс переносом.", "Третий."]],
  ])("insert three paragraphs as three blocks: %s", (_l, blocks, caret, want) => {
    const t = fakeTarget(blocks, caret);
    insertAnswer(t.target, THREE, null);
    expect(t.texts()).toEqual(want);
  });

  it("replace a selection with the first paragraph and put the rest after the caret block", () => {
    const t = fakeTarget([para("a", "строка"), para("b", "ещё")], "a");
    insertAnswer(t.target, THREE, { from: 2, to: 5 });
    expect(t.state.text).toBe("01Первый абзац.56789");
    expect(t.texts()).toEqual(["строка", "Второй\nс переносом.", "Третий.", "ещё"]);
  });

  it("do nothing for a blank answer", () => {
    const t = fakeTarget([para("a")], "a");
    insertAnswer(t.target, "\n \n", { from: 0, to: 1 });
    insertAnswer(t.target, "", null);
    expect(t.state.text).toBe("0123456789");
    expect(t.texts()).toEqual([""]);
  });
});
