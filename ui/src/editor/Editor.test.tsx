// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, Rec, WorkspaceTab } from "../core/model/types";
import { mountRoot } from "../testing/mountRoot";
import type { PageCallbacks } from "../frame/root/usePageCallbacks";
import { Editor } from "./Editor";
import { findEditorPage, followMedia, openEditorPage, pageKey, resetEditorPagesForTests, SAVE_DELAY_MS } from "./editorPages";
import { moveClips, splitClips } from "../montage";

// jsdom has no ResizeObserver; the dock only needs it to exist.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  resetEditorPagesForTests();
  vi.useRealTimers();
});
const view = mountRoot();

const LEGACY = JSON.stringify({ fps: 30, w: 1280, h: 720, tracks: [{ id: "t", kind: "video" }], clips: [{ id: "c", trackId: "t", out: 4 }] });

function docWith(pages: Rec[]): { doc: KestrixDocument; tab: WorkspaceTab } {
  const doc = defaultDocument();
  const unit: Rec = { id: "u1", name: "Задача", areas: { edit: true }, tabs: pages };
  return { doc: { ...doc, units: [unit] }, tab: { id: "tab1", kind: "unit", objectId: "u1", pageTabId: null } };
}

const callbacks = (over: Partial<PageCallbacks> = {}) => ({ saveContent: vi.fn(), select: vi.fn(), rename: vi.fn(), deletePage: vi.fn(), ...over }) as unknown as PageCallbacks;

describe("Editor", () => {
  it("shows the composition of the page and writes the project once, 600 ms after the last change", () => {
    const { doc, tab } = docWith([{ id: "p1", name: "Монтаж 1", type: "edit", content: LEGACY }]);
    const cb = callbacks();
    view.render(<Editor doc={doc} tab={tab} callbacks={cb} />);
    const root = view.host.querySelector("[data-editor]")!;
    expect(root.getAttribute("data-editor")).toBe("u1:p1");
    expect(view.host.querySelector("[data-comp-name]")!.textContent).toBe("Композиция 1");
    const page = findEditorPage(pageKey("u1", "p1"))!;
    act(() => void page.session.commit(splitClips(page.session.timeline(), ["c"], 2).tl));
    act(() => void page.session.commit(splitClips(page.session.timeline(), ["c"], 1).tl));
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1);
    expect(cb.saveContent).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(cb.saveContent).toHaveBeenCalledTimes(1);
    const [pageId, text] = (cb.saveContent as ReturnType<typeof vi.fn>).mock.calls[0]!;
    expect(pageId).toBe("p1");
    const stored = JSON.parse(text as string);
    expect(stored.v).toBe(3);
    expect(stored.timelines[0].clips).toHaveLength(3);
    expect(view.host.querySelector("[data-counts]")!.getAttribute("data-counts")).toBe("1,3,0,0");
  });

  it("opens a newer or unreadable page read-only and never writes it", () => {
    const { doc, tab } = docWith([{ id: "p1", name: "Монтаж 1", type: "edit", content: "{broken" }]);
    const cb = callbacks();
    view.render(<Editor doc={doc} tab={tab} callbacks={cb} />);
    expect(view.host.querySelector("[data-editor]")!.hasAttribute("data-readonly")).toBe(true);
    const page = findEditorPage(pageKey("u1", "p1"))!;
    expect(page.session.commit(page.session.timeline())).toBe(false);
    vi.advanceTimersByTime(5000);
    view.render(<div />);
    expect(cb.saveContent).not.toHaveBeenCalled();
  });

  it("says so when the object has no edit page left, and offers delete only beside another page", () => {
    const { doc, tab } = docWith([{ id: "n", type: "canvas", content: "" }]);
    view.render(<Editor doc={doc} tab={tab} callbacks={callbacks()} />);
    expect(view.host.textContent).toContain("У этого объекта больше нет страниц-монтажей.");
    const two = docWith([
      { id: "p1", name: "Монтаж 1", type: "edit", content: "" },
      { id: "p2", name: "Монтаж 2", type: "edit", content: "" },
    ]);
    view.render(<Editor doc={two.doc} tab={{ ...two.tab, pageTabId: "p2" }} callbacks={callbacks()} />);
    expect(view.host.querySelector("[data-editor]")!.getAttribute("data-editor")).toBe("u1:p2");
    expect(view.host.querySelectorAll("[data-doc-page-delete]")).toHaveLength(1);
    const one = docWith([{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }]);
    view.render(<Editor doc={one.doc} tab={one.tab} callbacks={callbacks()} />);
    expect(view.host.querySelectorAll("[data-doc-page-delete]")).toHaveLength(0);
  });

  it("removes sources whose media row disappears while open, as one undo step, but not rows missing at opening", () => {
    const text = JSON.stringify({
      v: 3,
      sources: [{ id: "s1", mediaId: "m1" }, { id: "s2", mediaId: "m2" }],
      timelines: [{ id: "k", tracks: [{ id: "v" }], clips: [{ id: "a", trackId: "v", sourceId: "s1", out: 1 }, { id: "b", trackId: "v", sourceId: "s2", at: 2, out: 1 }] }],
    });
    const page = openEditorPage("o:p", text, () => undefined);
    followMedia(page, [{ id: "m1" }]);
    expect(page.session.timeline().clips).toHaveLength(2);
    followMedia(page, []);
    expect(page.session.timeline().clips.map((c) => c.id)).toEqual(["b"]);
    expect(page.session.timeline().sources.map((s) => s.id)).toEqual(["s2"]);
    page.session.undo();
    expect(page.session.timeline().clips).toHaveLength(2);
  });

  it("takes a drag's own release as its final commit, and ends a drag left without one once the release has passed", () => {
    const two = JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }, { id: "v2", kind: "video" }], clips: [{ id: "c", trackId: "v1", out: 4 }] });
    const { doc, tab } = docWith([{ id: "p1", name: "Монтаж 1", type: "edit", content: two }]);
    view.render(<Editor doc={doc} tab={tab} callbacks={callbacks()} />);
    const page = findEditorPage(pageKey("u1", "p1"))!;
    const base = page.session.timeline();
    const onto = (release: boolean) => moveClips(base, ["c"], { dt: 1, dTrack: 1, grabId: "c", release }).tl;
    const where = () => page.session.timeline().clips.map((c) => [c.trackId, c.at]);
    // The drag's listener comes after the editor's, as every drag's does.
    const release = () => void page.session.commit(onto(true));
    window.addEventListener("pointerup", release);
    act(() => void page.session.commit(onto(false), { live: true }));
    act(() => void (window.dispatchEvent(new Event("pointerup")), vi.runAllTimers()));
    window.removeEventListener("pointerup", release);
    expect(where()).toEqual([["v2", 1]]);
    act(() => void page.session.undo());
    expect(where()).toEqual([["v1", 0]]);
    expect(page.session.canUndo()).toBe(false);

    act(() => void page.session.commit(onto(false), { live: true }));
    act(() => void (window.dispatchEvent(new Event("pointerup")), vi.runAllTimers()));
    expect(where()).toEqual([["v2", 1]]);
    expect(page.session.canUndo()).toBe(true);
  });

  it("keeps each page's undo stack across switching pages", () => {
    const two = docWith([
      { id: "p1", name: "Монтаж 1", type: "edit", content: LEGACY },
      { id: "p2", name: "Монтаж 2", type: "edit", content: "" },
    ]);
    view.render(<Editor doc={two.doc} tab={two.tab} callbacks={callbacks()} />);
    const first = findEditorPage(pageKey("u1", "p1"))!;
    act(() => void first.session.commit(splitClips(first.session.timeline(), ["c"], 2).tl));
    view.render(<Editor doc={two.doc} tab={{ ...two.tab, pageTabId: "p2" }} callbacks={callbacks()} />);
    view.render(<Editor doc={two.doc} tab={{ ...two.tab, pageTabId: "p1" }} callbacks={callbacks()} />);
    expect(findEditorPage(pageKey("u1", "p1"))).toBe(first);
    expect(first.session.canUndo()).toBe(true);
  });
});
