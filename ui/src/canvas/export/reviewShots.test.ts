// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetUiPrefsForTests } from "../../core/settings/ui";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { BoardEditor } from "../board/editor";
import { boardMenuEntries, boardMenuLabels } from "../commands/itemMenu";
import { reviewTargets, sendItemsToReview, type ShotDeps } from "./reviewShots";

const items: CanvasItem[] = [
  { id: "f", type: "frame", x: 0, y: 0, w: 200, h: 100, name: "Обложка" },
  { id: "fk", type: "rect", x: 10, y: 10, w: 20, h: 20, parentId: "f" },
  { id: "pic", type: "img", x: 300, y: 0, w: 40.4, h: 30, src: "local-media://p.png" },
  { id: "filled", type: "rect", x: 0, y: 300, w: 50, h: 50, fill: { on: true, type: "picture", src: "local-media://q.png", mode: "fill", scale: 1, ox: 0, oy: 0 } },
  { id: "plain", type: "rect", x: 0, y: 400, w: 50, h: 50 },
  { id: "sent", type: "frame", x: 500, y: 0, w: 100, h: 100, reviewRef: { sesId: "s1" } },
  { id: "sentpic", type: "img", x: 700, y: 0, w: 10, h: 10, src: "local-media://r.png", reviewRef: { sesId: "s2" } },
  { id: "flat", type: "frame", x: 800, y: 0, w: 0, h: 100 },
];

function setup(sendToReview?: (shots: readonly unknown[]) => Promise<string | null>) {
  const warned: string[] = [];
  const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
  const ed = new BoardEditor({ board, viewKey: `review:${Math.random()}`, log: () => undefined, warn: (t) => warned.push(t) });
  if (sendToReview) ed.handoffs = { sendToReview };
  const item = (id: string) => ed.doc().items.find((i) => i.id === id)!;
  return { ed, board, item, warned };
}

const deps = (): ShotDeps => ({
  png: vi.fn(async () => new Blob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" })),
  store: vi.fn(async (f: File) => `local-media://shots/${f.name}`),
});

describe("what goes to review", () => {
  beforeEach(() => resetUiPrefsForTests());

  it("takes top-level frames, pictures and picture fills, not plain shapes nor a frame's children", () => {
    expect(reviewTargets(items, ["f", "fk", "pic", "filled", "plain"]).map((i) => i.id)).toEqual(["f", "pic", "filled"]);
  });

  it.each([
    ["several", ["f", "pic"], "Отправить на фидбек (2)"],
    ["one new", ["f"], "Отправить на фидбек"],
    ["a sent frame", ["sent"], "Отправить на фидбек — новая версия"],
    ["a sent picture", ["sentpic"], "Отправить на фидбек — обновить работу"],
  ])("the entry for %s reads right", (_name, selection, label) => {
    const entries = boardMenuEntries(items, selection, { sendToReview: async () => null }, false);
    expect(entries).toContain("sendReview");
    expect(boardMenuLabels(items, selection, entries).sendReview).toBe(label);
  });

  it.each([
    ["without the review area", ["f"], {}, false],
    ["on a read-only board", ["f"], { sendToReview: async () => null }, true],
    ["for a plain shape", ["plain"], { sendToReview: async () => null }, false],
  ])("is not offered %s", (_name, selection, handoffs, readOnly) => {
    expect(boardMenuEntries(items, selection, handoffs, readOnly)).not.toContain("sendReview");
  });
});

describe("sending to a review session on this computer", () => {
  beforeEach(() => resetUiPrefsForTests());

  it("shoots each item at scale 1 from the stored board and leaves the mark to the hand-off", async () => {
    const saved: string[] = [];
    const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: (text) => saved.push(text), warn: () => undefined, store: null, log: () => undefined });
    const ed = new BoardEditor({ board, viewKey: `review:${Math.random()}`, log: () => undefined, warn: () => undefined });
    // A move still waiting for its save: the hand-off reads the stored board, so it must be written first.
    board.commit({ ...board.doc(), items: board.doc().items.map((i) => (i.id === "f" ? { ...i, x: 5 } : i)) });
    const handOff = vi.fn(async () => {
      expect(JSON.parse(saved.at(-1)!).items[0].x).toBe(5);
      return "ses9";
    });
    ed.handoffs = { sendToReview: handOff };
    const d = deps();
    expect(await sendItemsToReview(ed, ["f", "pic"], d)).toBe("ses9");
    expect((d.png as ReturnType<typeof vi.fn>).mock.calls.map((c) => [c[0].id, c[2], c[3]])).toEqual([
      ["f", 200, 100],
      ["pic", 40, 30],
    ]);
    expect(handOff).toHaveBeenCalledWith([
      expect.objectContaining({ item: expect.objectContaining({ id: "f" }), shot: { src: "local-media://shots/f.png", w: 200, h: 100, name: "Обложка" } }),
      expect.objectContaining({ item: expect.objectContaining({ id: "pic" }), shot: expect.objectContaining({ src: "local-media://shots/pic.png", w: 40, h: 30 }) }),
    ]);
    // No step of the board's own: one undo of the send takes back the session and the marks together.
    expect(board.doc().items.find((i) => i.id === "f")!.reviewRef).toBeUndefined();
    board.undo();
    expect(board.doc().items.find((i) => i.id === "f")!.x).toBe(0);
    expect(board.canUndo()).toBe(false);
  });

  it("an item without size is skipped; nothing left to send says so", async () => {
    const handOff = vi.fn(async () => "ses9");
    const { ed, warned } = setup(handOff);
    expect(await sendItemsToReview(ed, ["flat"], deps())).toBeNull();
    expect(handOff).not.toHaveBeenCalled();
    expect(warned.at(-1)).toBe("У объекта нулевой размер — отправлять нечего.");
  });

  it.each([
    ["the review area declines", async () => null, null],
    ["the hand-off fails", async () => Promise.reject(new Error("нет сессии")), "Не удалось отправить: нет сессии"],
  ])("leaves the items unmarked when %s", async (_name, handOff, text) => {
    const { ed, item, warned } = setup(handOff);
    expect(await sendItemsToReview(ed, ["f"], deps())).toBeNull();
    expect(item("f").reviewRef).toBeUndefined();
    if (text) expect(warned.at(-1)).toBe(text);
  });
});
