// What the page editor's slash items and dialogs do to the editor: the
// program's blocks by the library's insertion rule, templates and answers
// where the caret is.
import { insertOrUpdateBlockForSlashMenu } from "@blocknote/core/extensions";
import type { EditorView } from "@tiptap/pm/view";
import { appendDatabase, newDatabase } from "../../core/model/databases";
import type { PageRecord } from "../../core/model/types";
import type { Block } from "../../core/pages";
import { appStore } from "../../core/store";
import { createChildPage } from "../../core/pageOperations";
import { templateBlocks } from "../pageTemplates";
import { placeAt, type AnswerTarget } from "./aiAnswer";
import type { SlashActions } from "./slashMenu";

// The library's editor type for a custom schema does not check with exact
// optional properties; the editor is used through the block shapes of the store.
export type AnyEditor = {
  document: Block[];
  replaceBlocks(remove: unknown[], insert: unknown[]): unknown;
  tryParseHTMLToBlocks(html: string): Block[];
  focus(): void;
  setTextCursorPosition(block: unknown, placement: "start" | "end"): void;
  getTextCursorPosition(): { block: Block };
  getBlock(id: string): Block | undefined;
  updateBlock(id: string, update: unknown): unknown;
  removeBlocks(ids: string[]): unknown;
  insertBlocks(blocks: unknown[], reference: unknown, placement: "before" | "after"): unknown;
  prosemirrorView: EditorView;
};

export type TextRange = { from: number; to: number };
const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** Where AI answers, templates and picked files land in this editor. */
export function answerTarget(editor: AnyEditor): AnswerTarget {
  return {
    caretBlock: () => {
      try {
        return editor.getTextCursorPosition().block;
      } catch {
        return null;
      }
    },
    lastBlock: () => editor.document.at(-1) ?? null,
    replaceRange: ({ from, to }, text) => {
      const view = editor.prosemirrorView;
      const size = view.state.doc.content.size;
      const a = clamp(from, 0, size);
      view.dispatch(view.state.tr.insertText(text, a, clamp(to, a, size)));
    },
    insertAfter: (reference, blocks) => void editor.insertBlocks(blocks, reference, "after"),
    replaceBlock: (reference, blocks) => void editor.replaceBlocks([reference], blocks),
  };
}


export interface SlashHost {
  /** Runs an update of the editor's own that does not end the structural undo. */
  programmatic(fn: () => void): void;
  saveNow(): void;
  openAi(): void;
  openFilePicker(unitId: string | null, blockId: string | null): void;
}

export function slashActionsFor(editor: AnyEditor, page: PageRecord, target: AnswerTarget, host: SlashHost): SlashActions {
  const insertBlock = (block: Block) => insertOrUpdateBlockForSlashMenu(editor as never, block as never);
  return {
    subpage: () => {
      const parent = appStore.getState().data?.pages.find((p) => p.id === page.id) ?? page;
      const id = createChildPage(parent, { link: false });
      if (!id) return;
      host.programmatic(() => insertBlock({ type: "pageLink", props: { pageId: id } }));
      host.saveNow();
    },
    task: () => insertBlock({ type: "taskLink", props: { taskId: "" } }),
    database: () => {
      const doc = appStore.getState().data;
      if (!doc) return;
      const db = newDatabase();
      appStore.getState().persist(appendDatabase(doc, db));
      insertBlock({ type: "database", props: { dbId: db.id } });
      // The host page of the rows is found by its stored blocks.
      host.saveNow();
    },
    frame: () => insertBlock({ type: "canvasFrame", props: {} }),
    ai: host.openAi,
    projectFile: () => {
      const caret = target.caretBlock();
      host.openFilePicker(page.ownerKind === "unit" ? page.ownerId : null, typeof caret?.id === "string" ? caret.id : null);
    },
    template: (id) => {
      const doc = appStore.getState().data;
      const caret = target.caretBlock();
      if (doc && caret) placeAt(target, caret, templateBlocks(id, doc));
    },
  };
}
