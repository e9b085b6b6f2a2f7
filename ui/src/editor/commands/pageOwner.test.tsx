// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, Rec, WorkspaceTab } from "../../core/model/types";
import { patchUiPrefs } from "../../core/settings/ui";
import { aeCommand } from "../../core/hotkeys/aeRegistry";
import type { PageCallbacks } from "../../frame/root/usePageCallbacks";
import { mountRoot } from "../../testing/mountRoot";
import { Editor } from "../Editor";
import { closeDeliver, deliverState } from "../export/deliver";
import { findEditorPage, pageKey, resetEditorPagesForTests } from "../editorPages";
import { pageElementRef, pageOwner } from "./pageOwner";

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

beforeEach(() => (vi.useFakeTimers(), patchUiPrefs({ editTlMode: "fx" })));
afterEach(() => {
  resetEditorPagesForTests();
  patchUiPrefs({ editTlMode: "cut" });
  vi.useRealTimers();
});
const view = mountRoot();

const CONTENT = JSON.stringify({ fps: 25, w: 1280, h: 720, tracks: [{ id: "t", kind: "video" }], clips: [{ id: "c", trackId: "t", out: 4 }] });
const callbacks = () => ({ saveContent: vi.fn(), select: vi.fn(), rename: vi.fn(), deletePage: vi.fn(), addPage: vi.fn() }) as unknown as PageCallbacks;

function editorOf(unit: string): { doc: KestrixDocument; tab: WorkspaceTab } {
  const doc = defaultDocument();
  const rec: Rec = { id: unit, name: unit, areas: { edit: true }, tabs: [{ id: "p", name: "Монтаж", type: "edit", content: CONTENT }] };
  return { doc: { ...doc, units: [rec] }, tab: { id: `tab-${unit}`, kind: "unit", objectId: unit, pageTabId: null } };
}

function Page({ unit }: { unit: string }) {
  const { doc, tab } = editorOf(unit);
  return <Editor doc={doc} tab={tab} callbacks={callbacks()} />;
}

const time = (unit: string) => findEditorPage(pageKey(unit, "p"))!.time;

// The first mount loads the whole editor: a loaded machine needs more than the default bound.
describe("commands and keys with two pages mounted", { timeout: 30000 }, () => {
  it("act on the page that is shown, whichever registered last", () => {
    view.render(
      <>
        <Page unit="shown" />
        <div hidden>
          <Page unit="away" />
        </div>
      </>,
    );
    act(() => aeCommand("ae.nextFrame")!.run());
    expect([time("shown"), time("away")]).toEqual([0.04, 0]);
  });

  it("stay with the shown page when the hidden one goes", () => {
    view.render(
      <>
        <Page key="shown" unit="shown" />
        <Page key="away" unit="away" />
      </>,
    );
    view.render(
      <>
        <Page key="shown" unit="shown" />
      </>,
    );
    act(() => aeCommand("ae.nextFrame")!.run());
    expect(time("shown")).toBe(0.04);
  });

  it("in the timeline mode, the export key opens the dialog for the page that is shown", () => {
    patchUiPrefs({ editTlMode: "cut" });
    view.render(
      <>
        <div hidden>
          <Page key="away" unit="away" />
        </div>
        <Page key="shown" unit="shown" />
      </>,
    );
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyM", ctrlKey: true, cancelable: true })));
    expect(deliverState()?.page.key).toBe(pageKey("shown", "p"));
    act(() => closeDeliver());
  });

  it("stay while the timeline panel is closed, and leave with composition mode", async () => {
    view.render(<Page unit="shown" />);
    expect(view.host.querySelector("[data-editor] [data-timeline]")).not.toBeNull();
    act(() => aeCommand("ae.winTimeline")!.run());
    await act(async () => void (await vi.advanceTimersByTimeAsync(50)));
    expect(view.host.querySelector("[data-editor] [data-timeline]")).toBeNull();
    const page = findEditorPage(pageKey("shown", "p"))!;
    page.selection = ["c"];
    act(() => aeCommand("ae.clear")!.run());
    expect(page.session.timeline().clips).toEqual([]);
    act(() => aeCommand("ae.nextFrame")!.run());
    expect(time("shown")).toBe(0.04);
    act(() => patchUiPrefs({ editTlMode: "cut" }));
    expect(aeCommand("ae.nextFrame")).toBeUndefined();
  });
});

describe("the owner of a page", () => {
  it("is the first of the page's mounted elements in the document, none before, after or under another key", () => {
    const key = pageKey("u", "p");
    const [a, b] = [document.createElement("div"), document.createElement("div")];
    for (const el of [a, b]) el.setAttribute("data-editor", key);
    const owner = pageOwner(key);
    const dropB = pageElementRef(key)(b)!;
    const dropA = pageElementRef(key)(a)!;
    expect(owner()).toBeNull();
    document.body.append(b, a);
    expect(owner()).toBe(b);
    b.setAttribute("data-editor", "other");
    expect(owner()).toBe(a);
    b.remove();
    dropA();
    expect(owner()).toBeNull();
    expect(pageOwner("other")()).toBeNull();
    dropB();
    a.remove();
  });
});
