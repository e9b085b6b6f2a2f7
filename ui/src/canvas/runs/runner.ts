// The canvas node runner: starts and stops the runs of generation nodes on a
// board, from the hotkey, the node inspector or a node card's button.
import type { BoardEditor } from "../board/editor";
import { nodeCatalogue } from "../nodes/catalogue";
import { isNode, kindOf } from "../nodes/node";
import { knownBalance, nodePrice, tokensOf } from "../../assistant";
import { text } from "../model/readers";
import { textColourOn } from "../board/newText";
import type { CanvasItem } from "../model/types";
import { runBatch } from "./batch";
import { lastCalls, pageClient } from "./client";
import type { RunBoard, RunClient } from "./deps";
import { registry } from "./registry";
import { runNode } from "./runNode";
import { runEnhance } from "./enhance";

export function editorBoard(editor: BoardEditor): RunBoard {
  return {
    items: () => editor.doc().items,
    patch: (id, patch) => editor.patchItem(id, patch),
    readOnly: () => editor.readOnly(),
    get projectId() {
      return editor.imports.projectId;
    },
    add(item) {
      const doc = editor.doc();
      editor.board.commit({ ...doc, items: [...doc.items, item] });
    },
    textColour: () => {
      const bg = editor.doc().bg;
      return textColourOn(typeof bg === "string" ? bg : "#1A1A1A");
    },
  };
}

export interface GenNodeRunner {
  run(editor: BoardEditor, id: string): Promise<void>;
  /** The card's run button: with other nodes selected, the selection runs as one batch. */
  press(editor: BoardEditor, id: string): Promise<void>;
  stop(id: string): Promise<void>;
  /** The enhancer's own button: asks again even when its input is unchanged. */
  enhance(editor: BoardEditor, id: string): Promise<void>;
  running(): string[];
  lastCalls: typeof lastCalls;
}

let client: RunClient = pageClient;

export const runClient = (): RunClient => client;

/** For tests: the client the runner calls. */
export function setRunClient(next: RunClient | null): void {
  client = next ?? pageClient;
}

function envOf(editor: BoardEditor) {
  return {
    board: editorBoard(editor),
    client,
    cat: nodeCatalogue(),
    price: (node: CanvasItem, refs: number) => nodePrice({ id: node.id, kind: text(node.kind), provider: text(node.provider), opts: (node.opts ?? {}) as never, text: text(node.text), refs }),
    balance: async () => tokensOf(knownBalance()),
  };
}

export const genNodeRunner: GenNodeRunner = {
  run: (editor, id) => runNode(envOf(editor), id),
  press: (editor, id) => runBatch(envOf(editor), id, editor.ui.getState().selection),
  stop: (id) => registry.stop(id),
  enhance: async (editor, id) => {
    if (!editor.readOnly()) await runEnhance(editorBoard(editor), client, id, true);
  },
  running: () => registry.list(),
  lastCalls,
};

/** Mod+Enter: runs the one selected node when it is a model or upscale node; false when there is nothing to run. */
export function runSelected(editor: BoardEditor): boolean {
  if (editor.readOnly()) return false;
  const sel = editor.ui.getState().selection;
  if (sel.length !== 1) return false;
  const item = editor.doc().items.find((i) => i.id === sel[0]);
  if (!item || !isNode(item) || (kindOf(item) !== "model" && kindOf(item) !== "upscale")) return false;
  void genNodeRunner.run(editor, item.id);
  return true;
}
