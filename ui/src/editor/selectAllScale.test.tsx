// @vitest-environment jsdom
// Select-all over a long composition: the key's action and the redraw that
// follows look each clip up once, never against the whole selection.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, Rec, WorkspaceTab } from "../core/model/types";
import { patchUiPrefs } from "../core/settings/ui";
import { mountRoot } from "../testing/mountRoot";
import { Editor } from "./Editor";
import { findEditorPage, pageKey, resetEditorPagesForTests } from "./editorPages";

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const view = mountRoot();
// The test DOM draws no canvas; without this it reports each one the lanes ask for.
HTMLCanvasElement.prototype.getContext = (() => null) as never;
afterEach(() => (resetEditorPagesForTests(), patchUiPrefs({ editTlMode: "cut" })));

const TRACKS = 40;

/** n clips of 4 s, 4.2 s apart, on 40 video tracks. */
function project(n: number): string {
  const tracks = Array.from({ length: TRACKS }, (_, i) => ({ id: `t${i}`, kind: "video" }));
  const perTrack = n / TRACKS;
  const clips = Array.from({ length: n }, (_, i) => ({ id: `c${i}`, trackId: `t${Math.floor(i / perTrack)}`, at: (i % perTrack) * 4.2, out: 4 }));
  return JSON.stringify({ fps: 25, tracks, clips });
}

function docOf(n: number): { doc: KestrixDocument; tab: WorkspaceTab } {
  const unit: Rec = { id: `u${n}`, name: "Задача", areas: { edit: true }, tabs: [{ id: "p1", name: "Монтаж", type: "edit", content: project(n) }] };
  return { doc: { ...defaultDocument(), units: [unit] }, tab: { id: "tab1", kind: "unit", objectId: `u${n}`, pageTabId: null } };
}

// Elements the searching array methods were handed while `run` ran: one of them
// called per clip over the selection or the clip list reads n² elements. Past
// `cap` the search throws, so a fault fails at once instead of running on.
const SEARCHES = ["includes", "indexOf", "lastIndexOf", "some", "every", "find", "findIndex", "findLast", "findLastIndex"] as const;
function scanned(run: () => void, cap: number): number {
  const proto = Array.prototype as unknown as Record<string, (...a: unknown[]) => unknown>;
  const saved = SEARCHES.map((name) => proto[name]!);
  let count = 0;
  SEARCHES.forEach((name, i) => {
    proto[name] = function (this: unknown[], ...a: unknown[]) {
      count += this.length;
      if (count > cap) throw new Error("search bound passed");
      return saved[i]!.apply(this, a);
    };
  });
  try {
    run();
  } catch (e) {
    if (count <= cap) throw e;
  } finally {
    SEARCHES.forEach((name, i) => (proto[name] = saved[i]!));
  }
  return count;
}

const ctrlA = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "a", code: "KeyA", ctrlKey: true, bubbles: true, cancelable: true }));

const callbacks = { saveContent() {}, select() {}, rename() {}, deletePage() {}, addPage: () => null };

/** Ctrl+A over n clips: the elements searched, and how many drawn clips show as selected. */
function selectAllOver(n: number, drawnSelected: string): { work: number; drawn: number } {
  const { doc, tab } = docOf(n);
  view.render(<Editor doc={doc} tab={tab} callbacks={callbacks} />);
  const page = findEditorPage(pageKey(`u${n}`, "p1"))!;
  const work = scanned(() => act(ctrlA), 1000 * n);
  expect(work).toBeLessThanOrEqual(1000 * n);
  expect(page.selection).toHaveLength(n);
  return { work, drawn: document.querySelectorAll(drawnSelected).length };
}

describe("select-all over a long composition", () => {
  // Four times the clips: linear work grows about fourfold, a search per clip over the selection sixteenfold.
  it.each([
    ["the cut timeline", "cut", "[data-clip-id][data-selected]"],
    ["composition mode", "fx", ".qn-fx__cols--on"],
  ] as const)("in %s selects 8 000 clips in work linear in their number", (_, mode, drawnSelected) => {
    patchUiPrefs({ editTlMode: mode });
    const small = selectAllOver(2000, drawnSelected);
    const large = selectAllOver(8000, drawnSelected);
    expect(large.drawn).toBeGreaterThan(0);
    expect(large.work / small.work).toBeLessThan(6);
  }, 60000);
});
