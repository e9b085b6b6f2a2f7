import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import { clearStructuralUndo, hasStructuralUndo, recordStructuralChange } from "../../core/store";
import { initialContent, markLoaded, webPicturesToFetch } from "./pageContent";
import { createPageSaver, EDITOR_SAVE_MS } from "./pageSaver";

describe("editor save", () => {
  const hooks = new Set<() => void>();
  const store = { getState: () => ({ onBeforeFlush: (cb: () => void) => (hooks.add(cb), () => hooks.delete(cb)) }) };
  const runFlush = () => [...hooks].forEach((cb) => cb());
  const save = vi.fn();
  beforeEach(() => {
    vi.useFakeTimers();
    save.mockClear();
  });
  afterEach(() => {
    vi.useRealTimers();
    clearStructuralUndo();
  });

  it.each([
    ["800 ms after the last change", () => vi.advanceTimersByTime(EDITOR_SAVE_MS)],
    ["when the editor goes away within 800 ms", (s: ReturnType<typeof createPageSaver>) => s.dispose()],
    ["when the store flushes while typing", () => runFlush()],
  ] as [string, (s: ReturnType<typeof createPageSaver>) => void][])("saves the last keystrokes once %s", (_name, end) => {
    const saver = createPageSaver(save, store);
    saver.change("a");
    vi.advanceTimersByTime(EDITOR_SAVE_MS - 1);
    saver.change("ab");
    expect(save).not.toHaveBeenCalled();
    end(saver);
    vi.advanceTimersByTime(EDITOR_SAVE_MS * 2);
    expect(save.mock.calls).toEqual([["ab"]]);
    saver.dispose();
    expect(hooks.size).toBe(0);
  });

  it.each([
    ["typing clears", false, false],
    ["the editor's own update keeps", true, true],
  ])("%s the pending structural undo", (_name, programmatic, kept) => {
    recordStructuralChange("x", defaultDocument(), { ...defaultDocument(), pages: [] });
    const saver = createPageSaver(save, store);
    saver.change("a", { programmatic });
    expect(hasStructuralUndo()).toBe(kept);
    saver.dispose();
  });
});

describe("editor content", () => {
  it.each([
    ["[]", undefined, null],
    ["", undefined, null],
    ["  ", undefined, null],
    ["<p>старое</p>", undefined, "<p>старое</p>"],
    ['[{"id":"a","type":"paragraph"}]', [{ id: "a", type: "paragraph" }], null],
  ])("%j opens as %j, converting %j", (content, blocks, html) => {
    expect(initialContent(content)).toEqual({ blocks, html });
  });

  it("fetches only web pictures added in the editor, each once", () => {
    const loaded = [{ id: "old", type: "image", props: { url: "https://example.org/a.png" } }];
    const handled = new Set<string>();
    markLoaded(loaded, handled);
    const added = [
      ...loaded,
      { id: "new", type: "image", props: { url: "HTTP://127.0.0.1:9/b.jpg" } },
      { id: "t", type: "toggleListItem", children: [{ id: "deep", type: "image", props: { url: "https://x/c.gif" } }] },
      { id: "local", type: "image", props: { url: "local-media://c.png" } },
    ];
    expect(webPicturesToFetch(added, handled).map((p) => p.id)).toEqual(["new", "deep"]);
    expect(webPicturesToFetch(added, handled)).toEqual([]);
  });
});
