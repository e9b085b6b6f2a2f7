// How an AI answer lands in the page: paragraphs at the caret, or the first
// paragraph in place of the selected range and the rest after its block.
import { isRec } from "../../core/model/types";
import type { Block } from "../../core/pages";

export function answerParagraphs(answer: string): string[] {
  return answer
    .split(/\r?\n\s*\r?\n/)
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

const paragraph = (text: string): Block => ({ type: "paragraph", content: [{ type: "text", text, styles: {} }] });

export const isEmptyParagraph = (b: Block): boolean => b.type === "paragraph" && (!Array.isArray(b.content) || b.content.length === 0);

export interface AnswerTarget {
  caretBlock(): Block | null;
  lastBlock(): Block | null;
  /** Puts the text in place of the range, clamped to the document. */
  replaceRange(range: { from: number; to: number }, text: string): void;
  insertAfter(reference: Block, blocks: Block[]): void;
  replaceBlock(reference: Block, blocks: Block[]): void;
}

export function insertAnswer(target: AnswerTarget, answer: string, range: { from: number; to: number } | null): void {
  const parts = answerParagraphs(answer);
  if (!parts.length) return;
  if (range) {
    target.replaceRange(range, parts[0]!);
    const caret = target.caretBlock();
    if (caret && parts.length > 1) target.insertAfter(caret, parts.slice(1).map(paragraph));
    return;
  }
  const caret = target.caretBlock() ?? target.lastBlock();
  if (caret) placeAt(target, caret, parts.map(paragraph), target.caretBlock() !== null);
}

/** An empty paragraph becomes the blocks; any other block gets them after itself. */
export function placeAt(target: Pick<AnswerTarget, "insertAfter" | "replaceBlock">, reference: Block, blocks: Block[], mayReplace = true): void {
  if (mayReplace && isRec(reference) && isEmptyParagraph(reference)) target.replaceBlock(reference, blocks);
  else target.insertAfter(reference, blocks);
}
