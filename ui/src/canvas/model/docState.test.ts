import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { collectContext } from "../../core/actionlog";
import { defaultDocument } from "../../core/model/defaults";
import { createAppStore } from "../../core/store/appStore";
import { createBoardState, SAVE_DELAY_MS, type BoardStateOptions, type LogLine } from "./docState";
import type { CanvasDoc, CanvasItem } from "./types";
import { UNDO_ENTRIES, UNDO_UNITS, textStack } from "./undoStack";

const rect = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x: 0, y: 0, w: 10, h: 10, ...extra });
const withItems = (doc: CanvasDoc, items: CanvasItem[]): CanvasDoc => ({ ...doc, items });

const opened: { close(): void }[] = [];

function board(content: unknown, extra: Partial<BoardStateOptions> = {}) {
  const saves: string[] = [];
  const warnings: string[] = [];
  const lines: Parameters<LogLine>[] = [];
  const state = createBoardState({
    pageId: "pg1",
    content,
    save: (text) => saves.push(text),
    warn: (text) => warnings.push(text),
    log: (...args) => void lines.push(args),
    store: null,
    ...extra,
  });
  opened.push(state);
  return { state, saves, warnings, lines };
}

/** Adds one more rectangle to the board. */
const addOne = (state: ReturnType<typeof board>["state"], id: string) => state.commit(withItems(state.doc(), [...state.doc().items, rect(id)]));

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  for (const s of opened.splice(0)) s.close();
  vi.useRealTimers();
});

describe("opening a board", () => {
  it.each([
    ["malformed text", '{"v":2,"items":[{"id":"a",'],
    ["an object without items", '{"v":2,"layers":[]}'],
    ["a newer version", '{"v":3,"items":[{"id":"a","type":"rect"}]}'],
  ])("%s is shown read-only and never written", (_, content) => {
    const { state, saves, warnings } = board(content);
    expect(state.readOnly()).toBe(true);
    expect(state.commit(withItems(state.doc(), [rect("b")]))).toBe(false);
    expect(state.commit(withItems(state.doc(), [rect("c")]), { immediate: true })).toBe(false);
    expect(state.undo()).toBe(false);
    state.beginGesture();
    state.commit(withItems(state.doc(), [rect("d")]));
    expect(state.endGesture()).toBe(false);
    vi.advanceTimersByTime(5000);
    state.close();
    expect(saves).toEqual([]);
    expect(warnings.length).toBeGreaterThanOrEqual(3);
    expect(new Set(warnings).size).toBe(1);
  });

  it("records a damaged text in the action log with the page and the reason", () => {
    const { lines } = board("{broken");
    expect(lines).toHaveLength(1);
    const [kind, name, detail, ok] = lines[0]!;
    expect([kind, name, ok]).toEqual(["warn", "canvas.load_fail", false]);
    expect(detail).toMatchObject({ page: "pg1" });
    expect(String(detail!.error)).toMatch(/^[A-Za-z0-9+\-.:_]{1,40}$/);
  });

  it("opens an empty page as an empty board and saves it with the first edit", () => {
    const { state, saves } = board("");
    expect(state.readOnly()).toBe(false);
    addOne(state, "a");
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(saves.map((s) => JSON.parse(s))).toEqual([{ v: 2, items: [rect("a")] }]);
  });

  it("writes fields it does not know back with the edit", () => {
    const stored = { v: 2, theme: "paper", items: [{ id: "a", type: "rect", future: { keep: true } }] };
    const { state, saves } = board(JSON.stringify(stored));
    state.commit(withItems(state.doc(), [...state.doc().items, rect("b")]), { immediate: true });
    expect(JSON.parse(saves[0]!)).toEqual({ ...stored, items: [...stored.items, rect("b")] });
  });
});

describe("saving", () => {
  it("saves once, 600 ms after the last of a run of commits", () => {
    const { state, saves } = board("");
    for (let i = 0; i < 10; i++) {
      addOne(state, `r${i}`);
      vi.advanceTimersByTime(100);
    }
    expect(saves).toHaveLength(0);
    vi.advanceTimersByTime(SAVE_DELAY_MS - 101);
    expect(saves).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(saves).toHaveLength(1);
    expect(JSON.parse(saves[0]!).items).toHaveLength(10);
  });

  it("saves an immediate commit at once, and nothing is left waiting", () => {
    const { state, saves } = board("");
    addOne(state, "a");
    state.commit(withItems(state.doc(), [rect("b")]), { immediate: true });
    expect(saves).toHaveLength(1);
    vi.advanceTimersByTime(SAVE_DELAY_MS * 2);
    expect(saves).toHaveLength(1);
  });

  it("writes the waiting save when the store flushes, and when the editor closes", async () => {
    const store = createAppStore();
    store.getState().setData(defaultDocument());
    const { state, saves } = board("", { store });
    addOne(state, "a");
    await store.getState().flush().catch(() => undefined);
    expect(saves).toHaveLength(1);
    addOne(state, "b");
    state.close();
    expect(saves).toHaveLength(2);
    // A closed editor no longer answers the store.
    store.getState().runBeforeFlush();
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(saves).toHaveLength(2);
  });
});

describe("undo", () => {
  it("keeps the newest 32 steps", () => {
    const { state } = board("");
    for (let i = 0; i < UNDO_ENTRIES + 1; i++) addOne(state, `r${i}`);
    let undone = 0;
    while (state.undo()) undone++;
    expect(undone).toBe(UNDO_ENTRIES);
    expect(state.doc().items.map((i) => i.id)).toEqual(["r0"]);
  });

  it("keeps an entry above the character limit only while it is the newest", () => {
    const stack = textStack();
    stack.push("small");
    stack.push("x".repeat(UNDO_UNITS + 1));
    expect(stack.size()).toBe(1);
    stack.push("next");
    expect([stack.size(), stack.pop()]).toEqual([1, "next"]);
  });

  it("drops the oldest entries once the characters pass the limit", () => {
    const stack = textStack();
    const third = "a".repeat(UNDO_UNITS / 3);
    for (let i = 0; i < 3; i++) stack.push(third);
    expect(stack.size()).toBe(3);
    stack.push("b");
    expect([stack.size(), stack.units()]).toEqual([3, 2 * third.length + 1]);
  });

  it("a change that follows from the board joins the step before it and keeps what redo holds", () => {
    const { state, saves } = board("");
    addOne(state, "a");
    addOne(state, "b");
    state.undo();
    const grown = withItems(state.doc(), state.doc().items.map((i) => ({ ...i, w: 40 })));
    expect(state.commit(grown, { follows: true })).toBe(true);
    expect(state.canRedo()).toBe(true);
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(JSON.parse(saves.at(-1)!).items[0].w).toBe(40);
    expect(state.undo()).toBe(true);
    expect(state.doc().items).toEqual([]);
  });

  it("undoes and redoes whole boards, logs each, saves after, and a new commit clears redo", () => {
    const { state, saves, lines } = board("");
    addOne(state, "a");
    addOne(state, "b");
    expect(state.undo()).toBe(true);
    expect(state.doc().items.map((i) => i.id)).toEqual(["a"]);
    expect(state.redo()).toBe(true);
    expect(state.doc().items.map((i) => i.id)).toEqual(["a", "b"]);
    state.undo();
    addOne(state, "c");
    expect(state.canRedo()).toBe(false);
    expect(state.redo()).toBe(false);
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(JSON.parse(saves.at(-1)!).items.map((i: CanvasItem) => i.id)).toEqual(["a", "c"]);
    expect(lines.filter((l) => l[0] === "undo" || l[0] === "redo").map((l) => [l[0], l[1]])).toEqual([
      ["undo", "canvas.undo"],
      ["redo", "canvas.redo"],
      ["undo", "canvas.undo"],
    ]);
  });

  it("makes one step of a gesture, against the board before it, and none when it changed nothing", () => {
    const { state, saves, lines } = board(JSON.stringify({ v: 2, items: [rect("a")] }));
    state.beginGesture();
    for (let x = 1; x <= 5; x++) state.commit(withItems(state.doc(), [rect("a", { x })]));
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(saves).toHaveLength(0);
    expect(state.doc().items[0]!.x).toBe(5);
    expect(state.endGesture()).toBe(true);
    expect(lines.filter((l) => l[0] === "cmd")).toHaveLength(1);
    state.beginGesture();
    state.commit(withItems(state.doc(), [rect("a", { x: 9 })]));
    state.commit(withItems(state.doc(), [rect("a", { x: 5 })]));
    expect(state.endGesture()).toBe(false);
    state.undo();
    expect(state.doc().items[0]!.x).toBe(0);
    expect(state.canUndo()).toBe(false);
  });

  it("a gesture broken off shows the board as it was at its start and commits nothing", () => {
    const { state, saves, lines } = board(JSON.stringify({ v: 2, items: [rect("a")] }));
    state.beginGesture();
    state.commit(withItems(state.doc(), [rect("a", { x: 40 })]));
    state.cancelGesture();
    expect(state.inGesture()).toBe(false);
    expect(state.doc().items[0]!.x).toBe(0);
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(saves).toHaveLength(0);
    expect(lines.filter((l) => l[0] === "cmd")).toHaveLength(0);
    expect(state.canUndo()).toBe(false);
  });
});

describe("changes from outside", () => {
  it("reads the page again and says so, but not its own save, and not in the middle of a gesture or a text edit", () => {
    const { state, saves } = board("");
    const events: string[] = [];
    state.subscribe((e) => events.push(e));
    addOne(state, "a");
    state.flush();
    expect(state.outsideChange(saves[0])).toBe(false);
    const other = (id: string) => JSON.stringify({ v: 2, items: [rect(id)] });
    for (const [begin, end] of [
      [() => state.beginGesture(), () => state.endGesture()],
      [() => state.beginTextEdit(), () => state.endTextEdit()],
    ] as const) {
      begin();
      expect(state.outsideChange(other("z"))).toBe(false);
      expect(state.doc().items.map((i) => i.id)).not.toEqual(["z"]);
      end();
      expect(state.doc().items.map((i) => i.id)).toEqual(["z"]);
      expect(events.at(-1)).toBe("reload");
      expect(state.outsideChange(other("y"))).toBe(true);
    }
  });

  it("lets the outside content win over a save still waiting", () => {
    const { state, saves } = board("");
    addOne(state, "mine");
    expect(state.outsideChange(JSON.stringify({ v: 2, items: [rect("theirs")] }))).toBe(true);
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(saves).toEqual([]);
  });
});

describe("the diagnostic context", () => {
  it("counts the board worked on last while an editor is open", () => {
    const items: CanvasItem[] = [
      { id: "f", type: "frame" },
      { id: "g", type: "group" },
      { id: "n", type: "gen", kind: "prompt" },
      { id: "m", type: "rect", mask: true },
      { id: "p", type: "img", masks: [{ id: "k1" }, { id: "k2" }] as never },
    ];
    const { state } = board(JSON.stringify({ v: 2, items }));
    expect(collectContext({ width: 1, height: 1, scale: 1 })).toMatchObject({ layers: 5, masks: 2, masks_orphan: 1, groups: 1, frames: 1, nodes: 1 });
    state.close();
    expect(collectContext({ width: 1, height: 1, scale: 1 })).not.toHaveProperty("layers");
  });
});

describe("one page open twice", () => {
  // Both boards write to one stored page, as a space's live board and the page's own tab do.
  function page() {
    let stored: unknown = "";
    const writes: string[] = [];
    const open = (extra: Partial<BoardStateOptions> = {}) =>
      board(stored, {
        sharePage: true,
        save: (text) => {
          writes.push(text);
          stored = text;
        },
        ...extra,
      }).state;
    return { open, writes, stored: () => stored };
  }
  const ids = (text: unknown) => (JSON.parse(String(text)) as CanvasDoc).items.map((i) => i.id);

  it("writes the other's waiting save before its own, and neither write misses the other's edit", () => {
    const p = page();
    const a = p.open();
    addOne(a, "a1");
    // The second board opens while the first still waits to save: it starts from the first's board.
    const b = p.open();
    expect(p.writes.map(ids)).toEqual([["a1"]]);
    expect(b.doc().items.map((i) => i.id)).toEqual(["a1"]);
    addOne(b, "b1");
    addOne(a, "a2");
    addOne(b, "b2");
    expect(p.writes.map(ids)).toEqual([["a1"], ["a1", "b1"], ["a1", "b1", "a2"], ["a1", "b1", "a2", "b2"]]);
    expect(a.doc().items.map((i) => i.id)).toEqual(["a1", "b1", "a2", "b2"]);
    vi.advanceTimersByTime(SAVE_DELAY_MS * 2);
    expect(ids(p.stored())).toEqual(["a1", "b1", "a2", "b2"]);
  });

  it("carries undo across, and goes back to waiting saves once the other board closes", () => {
    const p = page();
    const a = p.open();
    const b = p.open();
    addOne(a, "a1");
    expect(b.undo()).toBe(false);
    expect(a.undo()).toBe(true);
    expect(b.doc().items).toEqual([]);
    expect(ids(p.stored())).toEqual([]);
    b.close();
    addOne(a, "a2");
    expect(ids(p.stored())).toEqual([]);
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(ids(p.stored())).toEqual(["a2"]);
  });

  it("keeps boards of other pages and boards that do not share apart", () => {
    const p = page();
    const a = p.open();
    const other = p.open({ pageId: "pg2" });
    const alone = p.open({ sharePage: false });
    addOne(a, "a1");
    expect(other.doc().items).toEqual([]);
    expect(alone.doc().items).toEqual([]);
  });

  it("does not start from a damaged board open elsewhere", () => {
    const damaged = '{"v":2,"items":[{"id":"a",';
    const first = board(damaged, { sharePage: true }).state;
    expect(first.readOnly()).toBe(true);
    const second = board(damaged, { sharePage: true }).state;
    expect(second.readOnly()).toBe(true);
  });

  // The first board is busy (a drag, a text edit) while the second saves an edit; then the first ends.
  type Board = ReturnType<typeof createBoardState>;
  const moveR = (s: Board) => s.commit(withItems(s.doc(), s.doc().items.map((i) => (i.id === "r" ? { ...i, x: 50 } : i))));
  const typeIn = (s: Board) => s.commit(withItems(s.doc(), s.doc().items.map((i) => (i.id === "r" ? { ...i, text: "новый" } : i))));
  // `other` is the second board's edit, landing in the middle of the first board's work.
  it.each<[string, (a: Board, other: () => void) => void, Partial<CanvasItem>]>([
    ["a drag that moved an item", (a, other) => (a.beginGesture(), moveR(a), other(), a.endGesture()), { x: 50 }],
    ["a drag that changed nothing", (a, other) => (a.beginGesture(), other(), a.endGesture()), { x: 0 }],
    ["a drag broken off", (a, other) => (a.beginGesture(), moveR(a), other(), a.cancelGesture()), { x: 0 }],
    ["a text edit that stores its text as it ends", (a, other) => (a.beginTextEdit(), other(), a.endTextEdit(), typeIn(a)), { text: "новый" }],
    ["a text edit that commits before it ends", (a, other) => (a.beginTextEdit(), other(), typeIn(a), a.endTextEdit()), { text: "новый" }],
    ["a text edit left unchanged", (a, other) => (a.beginTextEdit(), other(), a.endTextEdit()), { x: 0 }],
  ])("after %s, both boards and the page hold both edits", (_name, work, r) => {
    const p = page();
    const a = p.open();
    addOne(a, "r");
    const b = p.open();
    work(a, () => addOne(b, "b1"));
    for (const doc of [a.doc(), b.doc(), JSON.parse(String(p.stored())) as CanvasDoc]) {
      expect(doc.items.map((i) => i.id)).toEqual(["r", "b1"]);
      expect(doc.items[0]).toMatchObject(r);
    }
  });

  it("undoes a change laid onto the other's edit without taking that edit back", () => {
    const p = page();
    const a = p.open();
    addOne(a, "r");
    const b = p.open();
    a.beginGesture();
    moveR(a);
    addOne(b, "b1");
    expect(a.endGesture()).toBe(true);
    expect(a.undo()).toBe(true);
    expect(ids(p.stored())).toEqual(["r", "b1"]);
    expect(b.doc().items[0]).toMatchObject({ x: 0 });
  });

  it("lays an undo made in the middle of a text edit onto the other's edit, and both boards see the same", () => {
    const p = page();
    const a = p.open();
    addOne(a, "r");
    const b = p.open();
    addOne(a, "a1");
    a.beginTextEdit();
    addOne(b, "b1");
    expect(a.undo()).toBe(true);
    expect(ids(p.stored())).toEqual(["r", "b1"]);
    expect(b.doc().items.map((i) => i.id)).toEqual(["r", "b1"]);
    expect(a.doc().items.map((i) => i.id)).toEqual(["r", "b1"]);
  });

  it("holds back a waiting save that would miss a refused change, and writes both when the edit ends or the board closes", () => {
    for (const end of ["edit", "close"] as const) {
      const { state, saves } = board(JSON.stringify({ v: 2, items: [rect("r")] }));
      addOne(state, "mine");
      state.beginTextEdit();
      expect(state.outsideChange(JSON.stringify({ v: 2, items: [rect("r"), rect("theirs")] }))).toBe(false);
      vi.advanceTimersByTime(SAVE_DELAY_MS * 2);
      expect(saves).toEqual([]);
      if (end === "edit") state.endTextEdit();
      else state.close();
      expect(saves.map(ids)).toEqual([["r", "mine", "theirs"]]);
    }
  });

  it("reads a refused text that turns out damaged, as a reload would, and refuses the change", () => {
    const { state, saves, warnings } = board(JSON.stringify({ v: 2, items: [rect("r")] }));
    state.beginGesture();
    moveR(state);
    expect(state.outsideChange('{"v":2,"items":[{"id":"a",')).toBe(false);
    expect(state.endGesture()).toBe(false);
    expect(state.readOnly()).toBe(true);
    expect(warnings.length).toBe(1);
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(saves).toEqual([]);
  });
});
