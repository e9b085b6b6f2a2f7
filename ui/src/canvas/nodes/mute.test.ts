import { describe, expect, it } from "vitest";
import { BoardEditor } from "../board/editor";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { muteSelected } from "./mute";
import { newGenNode } from "./node";

const node = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: "model", x: 0, y: 0 }), ...extra });
const ctrlM = { key: "m", code: "KeyM", ctrlKey: true, metaKey: false, shiftKey: false, altKey: false };

function board(items: CanvasItem[], selection: string[], readOnly = false) {
  const state = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
  const ed = new BoardEditor({ board: state, viewKey: "test:mute", readOnly, warn: () => undefined, log: () => undefined, slots: { genMute: muteSelected } });
  ed.select(selection);
  const muted = () => ed.doc().items.filter((i) => i.mute === true).map((i) => i.id);
  return { ed, muted };
}

describe("Ctrl+M on the board", () => {
  const items = [node("a"), node("b", { mute: true }), node("c"), node("locked", { locked: true }), { id: "pic", type: "img", x: 0, y: 0, w: 10, h: 10, src: "data:," } as CanvasItem];

  it.each([
    ["a mixed selection mutes every node in it", ["a", "b"], ["a", "b"]],
    ["a selection of muted nodes comes back", ["b"], []],
    ["a locked node and a picture stay as they are", ["c", "locked", "pic"], ["b", "c"]],
  ])("%s", (_, selection, want) => {
    const { ed, muted } = board(items, selection);
    expect(ed.key(ctrlM)).toBe(true);
    expect(muted()).toEqual(want);
    // One undo step brings every node back.
    expect(ed.board.undo()).toBe(true);
    expect(muted()).toEqual(["b"]);
    expect(ed.board.undo()).toBe(false);
  });

  it.each([
    ["no node is selected", ["pic"], false],
    ["the board is read-only", ["a"], true],
  ])("is not taken when %s", (_, selection, readOnly) => {
    const { ed, muted } = board(items, selection, readOnly);
    expect(ed.key(ctrlM)).toBe(false);
    expect(muted()).toEqual(["b"]);
    expect(ed.board.undo()).toBe(false);
  });
});
